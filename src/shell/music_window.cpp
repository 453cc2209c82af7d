// The music view's frame, timers, load and unload, and its music section.
#include "shell/music_window.h"

#include "common/settings_keys.h"
#include "sections/music/music_section.h"
#include "servers/music_link.h"
#include "shell/section_host.h"

#include <QMessageBox>
#include <coroutine>
#include <memory>

namespace keystrel::shell {

namespace {
// Waits for a box's answer. The waiting choice resumes within the box's own
// "finished" (so an answer given while the window unloads ends it at once,
// not from an event that never comes), or with No when the box is destroyed
// unanswered.
struct BoxAnswer
{
    QPointer<QMessageBox> box;
    int answer = QMessageBox::No;
    bool await_ready() const noexcept { return !box; }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        auto resumed = std::make_shared<bool>(false);
        QMessageBox *b = box.data();
        QObject::connect(b, &QDialog::finished, b, [this, waiting, resumed](int result) {
            if (*resumed)
                return;
            *resumed = true;
            answer = result;
            waiting.resume();
        });
        QObject::connect(b, &QObject::destroyed, [gone = destroyed, waiting, resumed] {
            if (*resumed)
                return;
            *resumed = true;
            *gone = true;
            waiting.resume();
        });
    }
    int await_resume() const noexcept { return answer; }
    // Resumed from the box's destruction: it is no message box any more
    // (a widget's destructor reports it), so it must not be touched.
    std::shared_ptr<bool> destroyed = std::make_shared<bool>(false);
};

// A non-modal Yes/No box over the window, awaited; true for Yes.
QCoro::Task<bool> askYesNo(QWidget *parent, QMessageBox::Icon icon, QString title, QString text)
{
    // Not deleted on close: the box goes once its answer is taken.
    QPointer<QMessageBox> box
        = new QMessageBox(icon, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box->setWindowModality(Qt::NonModal);
    box->show();
    // A named awaiter (see Coroutines in ARCHITECTURE.md).
    BoxAnswer waiting { box };
    const int answer = co_await waiting;
    if (!*waiting.destroyed && box)
        box->deleteLater();
    co_return answer == QMessageBox::Yes;
}
} // namespace

using forms::Control;

MusicWindow::MusicWindow(SectionHost &host, servers::MusicLink *link)
    : SectionView(host, Section::Music, QStringLiteral("frmMusic"), QStringLiteral("Music Center")), m_link(link)
{
    addFrame();
    m_timer1 = addTimer(QStringLiteral("Timer1"), 2000);
    m_timer2 = addTimer(QStringLiteral("Timer2"), 400);
    connect(m_timer2, &Control::timeout, this, &SectionView::updateClock);

    // The music link's channel never shares a request with the house link's.
    m_channel = link ? qobject_cast<serverlink::CommandChannel *>(link->transport()) : nullptr;
    music::MusicSection::Context context;
    context.iniPath = iniPath();
    context.skin = &m_skin;
    m_music = new music::MusicSection(*this, *m_link, std::move(context), m_timer1, m_timer2);
    connect(m_music, &music::MusicSection::playingChanged, &host, &SectionHost::musicPlayingChanged);

    // Boxes stay non-modal: the panel goes on running behind them.
    connect(m_music, &music::MusicSection::debugMessage, this, [this](const QString &title, const QString &text) {
        auto *box = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::NonModal);
        box->show();
    });
    m_music->setQuestion([this](QString title, QString text) {
        return askYesNo(this, QMessageBox::Question, std::move(title), std::move(text));
    });
    // Debug mode's question after a failed attempt (the channel asks only
    // while the section has set showCommErrors). The channel waits for the
    // answer before it tries again, so there is never more than one box.
    if (m_channel)
        m_channel->setFailureQuestion([this](QString title, QString text) {
            return askYesNo(this, QMessageBox::Warning, std::move(title), std::move(text));
        });
    // Yes leaves the program as the exit image does, once the box's answer
    // has been delivered.
    connect(
        m_link->transport(), &serverlink::Transport::quitChosen, this, [this] { m_host.exitFrom(m_section); },
        Qt::QueuedConnection);
}

void MusicWindow::load()
{
    m_music->prepare();
    applyMainLabel(keys::section::kMainLabelDefault);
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
    // What the window asked and still waits for ends with it; the link
    // stays with the host, asking nothing of a window that is gone.
    if (m_channel)
        m_channel->setFailureQuestion({});
    if (m_link)
        m_link->endRequests();
}

MusicWindow::~MusicWindow()
{
    if (m_channel)
        m_channel->setFailureQuestion({});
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
