#pragma once

namespace Resources {

// Registers the bundled resources: the application fonts ("Montserrat", "Rubik") and
// the skin images under ":/main/", ":/plugins/", ":/dialogbuttons/" and ":/export/".
// Call once after the QGuiApplication exists and before any widget is created.
// Returns false when a font could not be registered.
bool init();

// Registers only the fonts. For test programs that bring the flat test skin, which has
// the same paths: a program links one skin or the other, never both.
bool initFonts();

} // namespace Resources
