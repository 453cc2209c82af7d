// The music view's frame, timers, load and unload, and its music section.
#include "shell/music_window.h"

#include "kiosk/server_fault_log.h"
#include "sections/music/music_section.h"

#include <QMessageBox>
#include <qcoro/qcorosignal.h>

namespace keystrel::shell {

using forms::Control;

MusicWindow::MusicWindow(SectionHost &host)
    : SectionView(host, Section::Music, QStringLiteral("frmMusic"), QStringLiteral("Music Center"))
{
    addFrame();
    m_timer1 = addTimer(QStringLiteral("Timer1"), 2000);
    m_timer2 = addTimer(QStringLiteral("Timer2"), 400);
    connect(m_timer2, &Control::timeout, this, &SectionView::updateClock);

    // The music channel lives as long as the window and never shares a
    // request with the light section's.
    m_channel = new CommandChannel(this);
    kiosk::ServerFaultLog::attach(*m_channel, "music");
    music::MusicSection::Context context;
    context.iniPath = iniPath();
    context.skin = &m_skin;
    m_music = new music::MusicSection(*this, *m_channel, std::move(context), m_timer1, m_timer2);

    // Boxes stay non-modal: the panel goes on running behind them.
    connect(m_music, &music::MusicSection::debugMessage, this, [this](const QString &title, const QString &text) {
        auto *box = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::NonModal);
        box->show();
    });
    m_music->setQuestion([this](QString title, QString text) -> QCoro::Task<bool> {
        // Not deleted on close: the answer reaches the waiting coroutine
        // after the box has closed, and must find the box still there.
        QPointer<QMessageBox> box =
            new QMessageBox(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, this);
        box->setWindowModality(Qt::NonModal);
        box->show();
        QMessageBox *shown = box.data();
        const int answer = co_await qCoro(shown, &QMessageBox::finished);
        if (box)
            box->deleteLater();
        co_return answer == QMessageBox::Yes;
    });
}

void MusicWindow::load()
{
    m_music->prepare();
    applyMainLabel("err");
    loadBackgroundAndSkin();
    if (m_music->debugMode())
        emit m_music->debugMessage(QStringLiteral("Debug Message: Form_Load"),
                                   QStringLiteral("Finished Skinning Module."));
    m_music->start(); // runs on while the server answers; the view shows at once
}

void MusicWindow::unload()
{
    TimerStop();
    m_music->close();
    // A question still open is answered No, so the server choice waiting on
    // it ends now rather than never.
    for (QMessageBox *box : findChildren<QMessageBox *>())
        box->done(QMessageBox::No);
    delete m_channel.data(); // releases its download client
}

void MusicWindow::TimerStart()
{
    m_music->setOpen(true);
    updateClock();
}

void MusicWindow::TimerStop()
{
    m_music->setOpen(false);
}

} // namespace keystrel::shell
