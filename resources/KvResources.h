// The program's compiled-in resources: two bundles with the same paths, the
// normal one and the 4K one. They live in a static library, so a user must
// call kvInitResources() once to keep them from being dropped at link time.
#pragma once

// Registers both bundles; while both are registered the normal one answers.
void kvInitResources();

// Keeps exactly one bundle registered: the 4K one when fourK, else the normal one.
void kvSelectResourceBundle(bool fourK);

// True for a screen of at least 3840 physical pixels across
// (width in device-independent pixels times the device pixel ratio).
bool kvIsFourKScreen(double width, double devicePixelRatio);
