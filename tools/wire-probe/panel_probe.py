#!/usr/bin/env python3
"""Runs keystrel-fetch and keystrel-query from a bin folder against scripted
replies on loopback; writes every request's bytes and each run's output."""
import os, socket, subprocess, sys, threading

BIN, OUT = sys.argv[1], sys.argv[2]
os.makedirs(OUT, exist_ok=True)
body = bytes(range(256)) * 40  # 10240 bytes
page = (b'<HTML><HEAD><TITLE>---</TITLE><META HTTP-EQUIV="Pragma" CONTENT="no-cache">'
        b'<META HTTP-EQUIV="Expires" CONTENT="-1"></HEAD><BODY>')
foot = b'<BR></BODY></HTML>'
REPLIES = {
    'ok': b'HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n' % len(body) + body,
    'close': b'HTTP/1.0 200 OK\r\n\r\n' + body,
    'short': b'HTTP/1.0 200 OK\r\nContent-Length: 99999\r\n\r\n' + body,
    'partial': b'HTTP/1.0 206 Partial Content\r\nContent-Length: 240\r\n\r\n' + body[:240],
    'notfound': b'HTTP/1.0 404 Not Found\r\nContent-Length: 5\r\n\r\nnope!',
    'moved': b'HTTP/1.0 302 Found\r\nLocation: /ok\r\n\r\n',
    'moved301': b'HTTP/1.0 301 Moved\r\nLocation: http://127.0.0.1:%PORT%/close\r\nContent-Length: 3\r\n\r\nabc',
    'loop': b'HTTP/1.0 302 Found\r\nLocation: /loop\r\n\r\n',
    'halfheader': b'HTTP/1.0 200 OK\r\nContent-Le',
    'nothing': b'',
    'garbage': b'\x00\x01garbage\r\n\r\nxyz',
    'lf': b'HTTP/1.0 200 OK\nContent-Length: 4\n\nabcd',
    'bigheader': b'HTTP/1.0 200 OK\r\nX: ' + b'a' * 70000 + b'\r\n\r\nz',
    'cmd': b'HTTP/1.0 200 OK\r\n\r\n' + page + b'on' + foot,
    'cmdlist': b'HTTP/1.0 200 OK\r\n\r\n' + page + b'a<BR>b<BR>c' + foot,
    'error': b'HTTP/1.0 200 OK\r\n\r\n' + page + b'error' + foot,
}
log = []
lock = threading.Lock()
srv = socket.socket(); srv.bind(('127.0.0.1', 0)); srv.listen(64)
port = srv.getsockname()[1]

def serve():
    while True:
        c, _ = srv.accept()
        c.settimeout(5)
        data = b''
        try:
            while b'\r\n\r\n' not in data:
                d = c.recv(65536)
                if not d: break
                data += d
        except Exception:
            pass
        with lock:
            log.append(data)
        path = data.split(b' ')[1] if data.count(b' ') >= 2 else b'/'
        name = path.rsplit(b'/', 1)[-1].decode('latin1')
        name = name.split(':')[0] if name.startswith('st') is False else name
        rep = REPLIES.get(name, REPLIES['cmd'])
        rep = rep.replace(b'%PORT%', str(port).encode())
        try:
            c.sendall(rep)
        except Exception:
            pass
        c.close()

threading.Thread(target=serve, daemon=True).start()
base = 'http://127.0.0.1:%d/' % port
runs = []
for name in REPLIES:
    runs.append(('fetch-' + name, ['keystrel-fetch', '--events', base + name]))
runs += [
    ('fetch-stream', ['keystrel-fetch', '--events', '--stream', '--packet-size', '700', base + 'ok']),
    ('fetch-max', ['keystrel-fetch', '--events', '--max', '1000', base + 'ok']),
    ('fetch-max0', ['keystrel-fetch', '--events', '--max', '0', base + 'ok']),
    ('fetch-resume', ['keystrel-fetch', '--events', '--resume', '10000', base + 'partial']),
    ('fetch-resume200', ['keystrel-fetch', '--events', '--resume', '10000', base + 'ok']),
    ('fetch-noredirect', ['keystrel-fetch', '--events', '--no-redirect', base + 'moved']),
    ('fetch-user', ['keystrel-fetch', '--events', '--user', 'ann', base + 'ok']),
    ('fetch-spaces', ['keystrel-fetch', '--events', base + 'a b~c<BR>d']),
    ('fetch-file', ['keystrel-fetch', '--events', '--output', OUT + '/file.bin', base + 'close']),
    ('query-one', ['keystrel-query', '--attempts', '2', '127.0.0.1:%d' % port, 'cmd']),
    ('query-list', ['keystrel-query', '--attempts', '2', '127.0.0.1:%d' % port, 'cmdlist', 'stA1', 'device:count~et:count']),
    ('query-error', ['keystrel-query', '--attempts', '2', '127.0.0.1:%d' % port, 'error']),
    ('query-nl', ['keystrel-query', '--attempts', '1', '127.0.0.1:%d' % port, 'a\r\nX-Evil: 1']),
]
env = dict(os.environ, KEYSTREL_HTTP_PASSWORD='s3cret')
for tag, argv in runs:
    with lock:
        log.clear()
    argv = [os.path.join(BIN, argv[0])] + argv[1:]
    p = subprocess.run(argv, capture_output=True, timeout=60, env=env)
    with lock:
        reqs = b'\n----\n'.join(log)
    out = b'exit %d\n== stdout\n' % p.returncode + p.stdout + b'\n== stderr\n' + p.stderr + b'\n== requests\n' + reqs
    out = out.replace(str(port).encode(), b'PORT')
    open(os.path.join(OUT, tag), 'wb').write(out)
    if tag == 'fetch-file':
        os.replace(OUT + '/file.bin', OUT + '/fetch-file.body')
print(len(runs), 'runs')
