// Application-wide set-up: style and the font faces the designs name.
#pragma once

class QApplication;

namespace keystrel::shell {

// Registers metric-close substitutes for Arial, Century Gothic and MS Sans
// Serif, and a style that honours the controls' colours.
void setUpApplication(QApplication &app);

// On Wayland the toolkit asks, as each window is made, whether it could
// draw window decorations of its own, and to answer it loads the GL driver
// (with no GPU driver, a software renderer of some 60 MB) long before the
// web section needs it. The panel's views are frameless and the options
// dialog needs no title bar of the toolkit's (the kiosk compositor draws
// none), so the toolkit is told to draw none, unless the environment already
// says. And the GL context the web engine shares with the toolkit, which the
// toolkit takes only before the application is made and would then make at
// once, is reserved to be made when the web section first opens. Call
// before the application is made.
void keepGlOffAtStart();

// A playlist of 100 000 songs fills megabytes of small heap blocks, and on
// 4 KiB pages each first touch of a page is a fault, costly in a virtual
// machine: with glibc's heap on transparent huge pages the list shows in
// about half the time. glibc reads that setting only when a program starts,
// so the program starts itself once more with it (same process, same
// arguments), unless GLIBC_TUNABLES already names it. Returns when it did
// not (the variable already there, or the restart failed).
void preferHugePageHeap(char **argv);

} // namespace keystrel::shell
