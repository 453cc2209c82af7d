// frmOptions: the five-page editor of Keystrel.ini. A window of its own that
// never blocks the panel behind it, laid out at its design pixels and scaled
// with the views' factor so that its boxes are big enough for a finger.
#pragma once

#include "common/settings_store.h"

#include <QPointer>
#include <QRectF>
#include <QStringList>
#include <QWidget>
#include <array>
#include <optional>
#include <qcoro/qcorotask.h>
#include <span>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QTabBar;

namespace keystrel::options {

inline constexpr int kDesignWidth = 527;
inline constexpr int kDesignHeight = 400;
inline constexpr int kQuickLinkRows = 10;
inline constexpr int kMusicServers = 4;

struct Placement;

// Truth values as the dialog reads them: exactly "1" or "True".
bool TextToBool(const std::string &text);
std::string BoolToText(bool value);

// Whether a port box holds a whole number from 1 to 65535.
bool isPortText(const QString &text);

// The sentence that tells why a save failed; `partly` when some values had
// been written before the failure (the dialog's own saves are whole or
// nothing).
QString saveFailureText(WriteResult result, bool partly);

class FrmOptions : public QWidget
{
    Q_OBJECT
public:
    // factor: the views' design-to-screen factor; screen: the panel's screen
    // area the dialog is centred on.
    FrmOptions(std::string programDir, double factor, const QRect &screen, QWidget *parent = nullptr);
    ~FrmOptions() override;

    // The first control of the dialog with this name, or null.
    QWidget *gc(const QString &name) const;
    template<class T>
    T *control(const QString &name) const
    {
        return qobject_cast<T *>(gc(name));
    }

    // Quick-link row i (1 to 10; 0 is the template): null until created.
    QLineEdit *quickLinkUrl(int i) const { return m_rows[static_cast<std::size_t>(i)].url; }
    QLineEdit *quickLinkLabel(int i) const { return m_rows[static_cast<std::size_t>(i)].label; }
    bool quickLinkRowVisible(int i) const;

    int currentTab() const;
    void selectTab(int index);
    QString startupTag() const { return m_startupTag; }
    // The line under the pages: why a save failed, or a hint on a port box.
    QString statusText() const;
    // A save of OK or Apply is on its way to the file.
    bool saving() const { return m_saving; }
    const std::string &loadedSkin() const { return m_loadedSkin; }
    double factor() const { return m_factor; }

    // The program's folder listing (listFolder) for the user: when a pass
    // fails the user is asked Retry or Cancel; Cancel returns false with the
    // names found so far. The question never blocks the panel.
    QCoro::Task<bool> ListFolder(std::string path, QStringList &names, bool foldersOnly);

public slots:
    void ok();
    void apply();
    void cancel();

signals:
    // OK after the skin changed: the main window is to be loaded again.
    void mainWindowReloadRequested();
    // A Retry/Cancel question of ListFolder is showing (tests answer it).
    void folderQuestionShown(QWidget *box);
    // A save of OK or Apply has ended: every value is in the file, or none
    // is (statusText says why); after OK the dialog has closed if written.
    void saveFinished(bool written);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    struct Row
    {
        QLabel *caption = nullptr;
        QLineEdit *url = nullptr;
        QLabel *labelCaption = nullptr;
        QLineEdit *label = nullptr;
    };
    struct Placed
    {
        QPointer<QWidget> widget;
        QRectF design;
    };

    void build();
    void makeControls(std::span<const Placement> placements);
    // Makes and places one control; row: its number in a run of rows, or 0.
    QWidget *makeControl(const Placement &p, int row);
    QRectF designOf(const QWidget *widget) const;
    QWidget *page(int index) const { return m_pages[static_cast<std::size_t>(index)]; }
    template<class T>
    T *place(T *widget, const QString &name, QRectF design);
    QLabel *addLabel(QWidget *parent, const QString &name, const QString &text, QRectF design);
    QLineEdit *addBox(QWidget *parent, const QString &name, QRectF design);
    // The field gets the label placed just before it as its buddy, so tools
    // for the blind read the field by the label's words.
    void labelField(QWidget *field);
    void applyScale(const Placed &p) const;
    void onStartupClicked(int n);
    void onHostChecked(int n, bool checked);
    void onSliderChanged(int value);
    void ShowQuickLinkRow(int i);
    void HideQuickLinkRow(int i);
    void markPort(QLineEdit *box);
    void showStatus();

    // A key's value as the dialog holds it; none where the dialog does not
    // show the key (a music server switched off, a quick link beyond the
    // slider), which is written empty.
    using Held = std::optional<std::string>;

    QCoro::Task<> LoadOptions();
    QCoro::Task<> FillSkinList();
    // Every key's value as the dialog holds it now, in the order of the
    // dialog's table.
    std::vector<Held> heldValues() const;
    // The keys the user changed in the dialog since it read the file or last
    // saved (`now` against m_held), as the file is to hold them, in the order
    // the dialog has always written them. A key left alone is not written:
    // another program may have changed it in the file meanwhile.
    std::vector<SettingEdit> collectEdits(const std::vector<Held> &now) const;
    QCoro::Task<> SaveOptions(bool closeWhenWritten);

    // Settings are bytes: a box the user did not change gives back exactly
    // the bytes it was filled from.
    std::string read(const std::string &section, const std::string &key, const std::string &def) const;
    void fill(QWidget *box, const std::string &bytes); // a text box or the skin list
    std::string textOf(const QWidget *box) const;

    std::string m_programDir;
    std::string m_iniPath;
    double m_factor;
    std::string m_loadedSkin;
    std::vector<Held> m_held; // every key as read at opening, or as last saved
    QString m_startupTag;
    int m_linkTag = 0;
    QString m_saveFailure;
    bool m_loading = false;
    bool m_saving = false;
    std::vector<Placed> m_placed;
    QTabBar *m_tabs = nullptr;
    QPointer<QLabel> m_lastLabel;
    std::array<QWidget *, 5> m_pages{};
    std::array<Row, kQuickLinkRows + 1> m_rows{};
    std::vector<QLineEdit *> m_portBoxes;
    QLabel *m_status = nullptr;
    QSlider *m_slider = nullptr;
};

} // namespace keystrel::options
