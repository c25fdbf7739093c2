// Registers the program's compiled-in images. The resources live in a static
// library, so a user must call this once to keep them from being dropped at link time.
#pragma once

void kvInitResources();
