/*
 * Gets a Qt application running and prepares what its window shows: one readable line instead of
 * an abort when no platform starts, the translations, and a font check on the captions. During
 * construction of the application a message handler stores Qt's messages through file-level
 * pointers, which are valid only while startApplication is on the stack. The font check is split
 * in three: one function gathers the caption text, one supplies the test for a single character,
 * and one runs that test until a character fails. Translations have to be installed before the
 * captions are gathered if the check is to see the translated texts.
 */
#include "app/startup.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLibraryInfo>
#include <QRawFont>
#include <QSet>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace treeclip::app {

namespace {

// Qt's messages while the application object is created. Qt ends a start
// without a platform with a fatal message and abort(); the handler turns that
// into one plain line and status 1, and keeps the rest for Qt's own handler.
struct StartMessage {
  QtMsgType type;
  // An owned copy, because the context's category pointer need not outlive the handler call.
  QByteArray category;
  QString text;
};
// Points at a local vector of startApplication, and is null outside the span in which
// onStartMessage is installed.
std::vector<StartMessage>* startMessages = nullptr;
QString askedPlatform;
QtMessageHandler qtHandler = nullptr;

void passOn(QtMsgType type, const QByteArray& category, const QString& text) {
  // Only the category is kept from the original context, so a message passed on later carries no
  // file, line or function.
  const QMessageLogContext context(nullptr, 0, nullptr, category.constData());
  if (qtHandler != nullptr) {
    qtHandler(type, context, text);
  } else {
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
  }
}

void onStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type != QtFatalMsg) {
    startMessages->push_back({type, QByteArray(context.category), text});
    return;
  }
  // The fatal text decides the case: only one that mentions the platform plugin gets the short
  // line. For any other, returning from the handler lets Qt carry on to its own abort.
  if (!text.contains(u"platform plugin")) {
    // Some other fault of Qt's: said and ended as Qt says and ends it.
    for (const StartMessage& message : *startMessages) {
      passOn(message.type, message.category, message.text);
    }
    startMessages->clear();
    passOn(type, QByteArray(context.category), text);
    return;
  }
  QString said;
  // The reason for a failed connection comes in earlier warnings, not in the fatal text, so
  // noPlatformLine has to search them all together.
  for (const StartMessage& message : *startMessages) said += message.text + u'\n';
  said += text;
  const QByteArray line = noPlatformLine(askedPlatform, qEnvironmentVariable("DISPLAY"),
                                         qEnvironmentVariable("WAYLAND_DISPLAY"), said)
                              .toLocal8Bit();
  std::fprintf(stderr, "%s\n", line.constData());
  std::fflush(stderr);
  // Inside Qt's constructor nothing is worth unwinding: end at once, before
  // Qt's abort().
  std::_Exit(1);
}

QString platformAskedFor(int argc, char** argv) {
  // Stops one short of the end, so a trailing -platform without a value is ignored and the
  // environment variable is used.
  for (int i = 1; i + 1 < argc; ++i) {
    const QByteArray arg(argv[i]);
    if (arg == "-platform" || arg == "--platform") return QString::fromLocal8Bit(argv[i + 1]);
  }
  return qEnvironmentVariable("QT_QPA_PLATFORM");
}

// Platforms that draw into memory or a remote view need no display.
bool needsDisplay(const QString& platform) {
  if (platform.isEmpty()) return true;
  // The list may name several plugins, each with options after a colon: "offscreen;xcb:opt" is cut
  // to "offscreen" and "xcb", and the second makes the answer true.
  for (const QString& name : platform.split(u';', Qt::SkipEmptyParts)) {
    const QString plugin = name.section(u':', 0, 0);
    if (plugin == u"xcb" || plugin.startsWith(u"wayland") || plugin == u"eglfs") return true;
  }
  return false;
}

}  // namespace

QString noPlatformLine(const QString& platform, const QString& display,
                       const QString& waylandDisplay, const QString& qtMessages) {
  QString missing;
  // Tested first, because with neither variable set the cause is known without reading Qt's
  // messages. With "offscreen" asked for, this case is skipped even when both are empty.
  if (needsDisplay(platform) && display.isEmpty() && waylandDisplay.isEmpty()) {
    missing = QStringLiteral("no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
  } else if (qtMessages.contains(u"could not connect to display") ||
             qtMessages.contains(u"Failed to create wl_display")) {
    missing =
        display.isEmpty()
            ? QStringLiteral("the display WAYLAND_DISPLAY=%1 cannot be opened").arg(waylandDisplay)
            : QStringLiteral("the display DISPLAY=%1 cannot be opened").arg(display);
  } else {
    missing = platform.isEmpty()
                  ? QStringLiteral("no usable Qt platform plugin")
                  : QStringLiteral("no usable Qt platform plugin for '%1'").arg(platform);
  }
  return QStringLiteral(
             "treeclip: cannot show the window: %1; without a desktop, start it under a virtual X "
             "server: xvfb-run -a treeclip")
      .arg(missing);
}

std::unique_ptr<QApplication> startApplication(int& argc, char** argv) {
  std::vector<StartMessage> messages;
  startMessages = &messages;
  // Read before the QApplication is built, since its constructor removes the options it recognises
  // from argc and argv.
  askedPlatform = platformAskedFor(argc, argv);
  qtHandler = qInstallMessageHandler(onStartMessage);
  auto app = std::make_unique<QApplication>(argc, argv);
  // The earlier handler goes back before the pointer is cleared, as onStartMessage dereferences it
  // without a check. The replay then comes last and reaches that handler in the original order.
  qInstallMessageHandler(qtHandler);
  startMessages = nullptr;
  for (const StartMessage& message : messages) passOn(message.type, message.category, message.text);
  return app;
}

Language windowLanguage(const QStringList& uiLanguages) {
  if (uiLanguages.isEmpty()) return Language::Japanese;
  const QString& first = uiLanguages.front();
  // The third character must end the language code: "en", "en-US" and "EN_gb" count as English,
  // "eng" does not. The size test comes first so that at(2) is never read on a two-letter text.
  const bool english = first.startsWith(u"en", Qt::CaseInsensitive) &&
                       (first.size() == 2 || first.at(2) == u'-' || first.at(2) == u'_');
  return english ? Language::English : Language::Japanese;
}

bool installTranslations(QCoreApplication& app, Language language) {
  // The application owns the translator as its parent, which keeps it alive for as long as it is
  // installed.
  auto* translator = new QTranslator(&app);
  // The window's texts are written in Japanese; English is their one
  // translation. Qt's dialogs need none for English, their own language.
  const bool loaded = language == Language::English
                          ? translator->load(QStringLiteral(":/i18n/treeclip_en.qm"))
                          : translator->load(QStringLiteral("qtbase_ja"),
                                             QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  if (!loaded) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

QString captionsOf(const QWidget& window) {
  // The texts are joined without separators, because missingFontLine looks at single characters
  // only. The searches for children go through nested widgets too.
  QString text = window.windowTitle();
  for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
    text += button->text();
  }
  for (const QLabel* label : window.findChildren<QLabel*>()) text += label->text();
  for (const QGroupBox* group : window.findChildren<QGroupBox*>()) text += group->title();
  return text;
}

GlyphCheck installedFonts() {
  // Opening a font matches it against the database: once per font, not once
  // per character.
  auto opened = std::make_shared<QHash<QString, QRawFont>>();
  return [opened](const QFont& font, char32_t c) {
    auto own = opened->find(font.key());
    if (own == opened->end()) own = opened->insert(font.key(), QRawFont::fromFont(font));
    if (own->supportsCharacter(c)) return true;
    for (const QString& family : QFontDatabase::families(QFontDatabase::Japanese)) {
      // The line feed in front keeps family names apart from the QFont::key() entries in the same
      // table.
      auto found = opened->find(u'\n' + family);
      if (found == opened->end()) {
        QFont candidate(family);
        // pixelSize() is -1 for a font sized in points, hence the fallback of 12. Whichever size
        // opens a family first stays cached, which does no harm as character coverage does not
        // depend on it.
        candidate.setPixelSize(font.pixelSize() > 0 ? font.pixelSize() : 12);
        found = opened->insert(u'\n' + family, QRawFont::fromFont(candidate));
      }
      if (found->supportsCharacter(c)) return true;
    }
    return false;
  };
}

QString missingFontLine(const QString& captions, const QFont& font, const GlyphCheck& canDraw) {
  QSet<char32_t> asked;
  // Going through UCS-4 makes a surrogate pair one character. Spaces need no glyph and "&" marks a
  // shortcut key, so both are skipped, and repeats are tested once: "名前 名" leads to two tests.
  for (const char32_t c : captions.toUcs4()) {
    if (c == U' ' || c == U'&' || asked.contains(c)) continue;
    asked.insert(c);
    if (canDraw(font, c)) continue;
    return QStringLiteral(
               "treeclip: no installed font can draw the window's Japanese captions (such as "
               "'%1'); install one with: apt-get install %2")
        .arg(QString::fromUcs4(&c, 1), QString::fromLatin1(kJapaneseFontPackage));
  }
  return {};
}

}  // namespace treeclip::app
