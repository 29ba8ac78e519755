// The standard error box: a platform failure inside a handler ends up here
// with its exact message, and the program goes on. UI thread only.
#pragma once

#include <QString>

class QWidget;

namespace treeclip::app {

// The application's title, the caption of the standard error box.
inline constexpr const char* kApplicationTitle = "treeclip";

// The message as the box shows it: a full stop appended unless it has one.
QString withFullStop(const QString& message);

// Modal; returns when the user has closed it. False when there was no
// memory to build or show it: the caller says so another way, and goes on.
bool showErrorBox(QWidget* parent, const QString& message);

}  // namespace treeclip::app
