// Start-up of the window program: the application object, the language the
// window speaks and the translations for it, and the check that some
// installed font can draw the window's captions.
//
// UI thread only (the thread that runs main), before and around the creation
// of the main window.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QApplication;
class QCoreApplication;
class QWidget;

namespace treeclip::app {

// The package to install when no font can draw Japanese.
inline constexpr const char* kJapaneseFontPackage = "fonts-noto-cjk";

// Creates the application. When Qt can start no platform (no display set, a
// display that cannot be opened, no usable platform plugin), writes one line
// on standard error saying what is missing and how to run the window without
// a desktop, and ends the process with status 1 instead of Qt's abort.
// Qt's messages of the start are kept and passed on once it has started.
std::unique_ptr<QApplication> startApplication(int& argc, char** argv);

// The line startApplication writes when no platform starts. `platform` is the
// platform asked for (-platform or QT_QPA_PLATFORM, empty for Qt's default),
// `display`/`waylandDisplay` the environment's, `qtMessages` what Qt said.
QString noPlatformLine(const QString& platform, const QString& display,
                       const QString& waylandDisplay, const QString& qtMessages);

// The language the window and Qt's own dialogs speak.
enum class Language { Japanese, English };

// English when the first of the system's UI languages (as
// QLocale::uiLanguages() gives them) is English in any region, Japanese
// otherwise: C and POSIX, no language at all, and every other one.
Language windowLanguage(const QStringList& uiLanguages);

// Installs the texts of `language` into the application: for English the
// window's own translation, carried in the program, with Qt's built-in
// English for its dialogs; for Japanese the window's own texts as they are
// written and Qt's Japanese translation (the standard dialogs' buttons and
// labels). False when a translation could not be loaded: Qt's Japanese one
// is not installed, and its dialogs then speak English.
bool installTranslations(QCoreApplication& app, Language language);

// Every text the window shows as a caption: its title, its buttons' and
// labels' texts, its groups' titles.
QString captionsOf(const QWidget& window);

// Whether text in `font` can show `c`.
using GlyphCheck = std::function<bool(const QFont& font, char32_t c)>;
// The installed fonts' answer: `font` itself or a font the font database
// offers for Japanese, Qt's fallbacks for the captions. Keeps the fonts it
// opened until it is destroyed.
GlyphCheck installedFonts();

// The one line to write when `canDraw` finds a character of `captions` that
// no font can draw (naming the package to install), or empty text.
QString missingFontLine(const QString& captions, const QFont& font, const GlyphCheck& canDraw);

}  // namespace treeclip::app
