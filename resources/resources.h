#pragma once

namespace Resources {

// Registers the bundled resources and the application fonts ("Montserrat", "Rubik").
// Call once after the QGuiApplication exists and before any widget is created.
// Returns false when a font could not be registered.
bool init();

} // namespace Resources
