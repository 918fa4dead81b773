// glimset: the layout editor of the glimbar light-bar menu door.
#include "editor/edloop.h"

int main(int argc, char** argv) { return editor::GlimsetMain(argc, argv); }
