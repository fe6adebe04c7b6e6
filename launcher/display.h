// Whether a display can be had before the toolkit is started on it.
#pragma once

// Whether the toolkit would find a display to show a window on: a Wayland
// compositor or an X server that takes a connection. Where the launcher was
// built without Xlib the name of an X display is taken as it stands.
bool DisplayOpens();
