#!/usr/bin/env python3
# Byte-level probe of keystrel-sim and keystrel-music-server: raw replies to a
# fixed list of requests, written to OUTDIR/<server>/<case>.bin
import json, os, socket, subprocess, sys, tempfile, time

bindir, outdir = sys.argv[1], sys.argv[2]
src = os.path.dirname(os.path.abspath(__file__))

def exchange(port, data, timeout=1.5):
    s = socket.create_connection(("127.0.0.1", port))
    try:
        s.sendall(data)
    except OSError as e:
        return b"SENDERROR " + str(e).encode()
    s.settimeout(timeout)
    out = b""
    try:
        while True:
            b = s.recv(65536)
            if not b:
                return out + b"\n--EOF--"
            out += b
    except socket.timeout:
        return out + b"\n--TIMEOUT--"
    except ConnectionResetError:
        return out + b"\n--RESET--"
    finally:
        s.close()

COMMON = [
    ("abs_form", b"GET http://127.0.0.1:8888/stA1 HTTP/1.0\r\n\r\n"),
    ("origin_form", b"GET /stA1 HTTP/1.0\r\n\r\n"),
    ("lf_only", b"GET /stA2 HTTP/1.0\n\n"),
    ("headers", b"GET /stA1 HTTP/1.0\r\nHost: x\r\nUser-Agent: probe\r\n\r\n"),
    ("joined", b"GET /stA1~stA2~info:weather~device:count HTTP/1.0\r\n\r\n"),
    ("joined_empty", b"GET /~stA1~ HTTP/1.0\r\n\r\n"),
    ("spaces", b"GET /event:Movie Time HTTP/1.0\r\n\r\n"),
    ("after_event", b"GET /stA4~stA2 HTTP/1.0\r\n\r\n"),
    ("no_version", b"GET /stA1\r\n\r\n"),
    ("http11", b"GET /stA1 HTTP/1.1\r\n\r\n"),
    ("two_versions", b"GET /stA1 HTTP/1.0 HTTP/1.0\r\n\r\n"),
    ("abs_no_slash", b"GET http://host:8888 HTTP/1.0\r\n\r\n"),
    ("abs_root", b"GET http://host:8888/ HTTP/1.0\r\n\r\n"),
    ("no_leading_slash", b"GET stA1 HTTP/1.0\r\n\r\n"),
    ("double_slash", b"GET //stA1 HTTP/1.0\r\n\r\n"),
    ("escaped", b"GET /stA1%0D HTTP/1.0\r\n\r\n"),
    ("post", b"POST /stA1 HTTP/1.0\r\n\r\n"),
    ("lower_get", b"get /stA1 HTTP/1.0\r\n\r\n"),
    ("leading_space", b" GET /stA1 HTTP/1.0\r\n\r\n"),
    ("method_only", b"GET\r\n\r\n"),
    ("method_space", b"GET \r\n\r\n"),
    ("garbage", b"\x16\x03\x01garbage\r\n\r\n"),
    ("empty_line", b"\r\n\r\n"),
    ("cr_cr", b"GET /stA1 HTTP/1.0\r\r\n\r\n"),
    ("trailing_bytes", b"GET /stA1 HTTP/1.0\r\n\r\nGET /stA2 HTTP/1.0\r\n\r\n"),
    ("control", b"GET /sim:state:A1 HTTP/1.0\r\n\r\n"),
    ("long_line_5k", b"GET /" + b"x" * 5000 + b" HTTP/1.0\r\n\r\n"),
    ("long_line_3k", b"GET /" + b"y" * 3000 + b" HTTP/1.0\r\n\r\n"),
    ("long_headers_20k", b"GET /stA1 HTTP/1.0\r\n" + (b"X-Pad: " + b"p" * 90 + b"\r\n") * 200 + b"\r\n"),
    ("no_newline_70k", b"GET /" + b"z" * 70000),
    ("incomplete", b"GET /stA1 HTTP/1.0\r\n"),
    ("music_joined", b"GET /winamp:playlist:length~cmd:getvolume~winamp:current:status~winamp:plugin HTTP/1.0\r\n\r\n"),
    ("music_titles", b"GET http://h:8889/winamp:playlist:title:all HTTP/1.0\r\n\r\n"),
    ("music_files", b"GET /winamp:playlist:file:all HTTP/1.0\r\n\r\n"),
    ("music_unknown", b"GET /winamp:nothing HTTP/1.0\r\n\r\n"),
]

def run_cases(name, port):
    d = os.path.join(outdir, name)
    os.makedirs(d, exist_ok=True)
    for case, data in COMMON:
        with open(os.path.join(d, case + ".bin"), "wb") as f:
            f.write(exchange(port, data))

tmp = tempfile.mkdtemp(prefix="protocol-probe-")
# The simulator on ephemeral ports.
scen = json.load(open(os.path.join(sys.argv[3], "demo/house.json")))
scen["house"]["port"] = 0
for m in scen.get("music", []):
    m["port"] = 0
    # The covers lie in the built program folder, not beside this copy.
    m.pop("covers", None)
sp = os.path.join(tmp, "house.json")
json.dump(scen, open(sp, "w"))
sim = subprocess.Popen([os.path.join(bindir, "keystrel-sim"), sp], stdout=subprocess.PIPE, text=True)
ports = {}
while True:
    line = sim.stdout.readline().strip()
    if line == "ready" or not line:
        break
    n, p = line.split()
    ports[n] = int(p)
try:
    run_cases("sim-house", ports["house"])
    run_cases("sim-music1", ports["music1"])
finally:
    sim.terminate(); sim.wait()

# MPD and the music server.
music = os.path.join(tmp, "music"); os.makedirs(music)
s = socket.socket(); s.bind(("127.0.0.1", 0)); mport = s.getsockname()[1]; s.close()
conf = os.path.join(tmp, "mpd.conf")
open(conf, "w").write(f'music_directory "{music}"\ndb_file "{tmp}/mpd.db"\nlog_file "{tmp}/mpd.log"\n'
    f'bind_to_address "127.0.0.1"\nport "{mport}"\nauto_update "no"\nzeroconf_enabled "no"\n'
    'audio_output {\n type "null"\n name "silence"\n mixer_type "software"\n}\n')
mpd = subprocess.Popen(["mpd", "--no-daemon", conf], stderr=open(os.path.join(tmp, "mpd.err"), "w"))
for _ in range(100):
    try:
        socket.create_connection(("127.0.0.1", mport)).close(); break
    except OSError:
        time.sleep(0.05)
ms = subprocess.Popen([os.path.join(bindir, "keystrel-music-server"), "--port", "0", "--mpd", f"127.0.0.1:{mport}"],
                      stdout=subprocess.PIPE, text=True)
try:
    line = ms.stdout.readline().strip()
    assert line.startswith("ready "), line
    run_cases("music-server", int(line.split()[1]))
finally:
    ms.terminate(); ms.wait(); mpd.terminate(); mpd.wait()
print("probe written to", outdir)
