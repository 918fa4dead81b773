// glimset's start-up, command loop and quit question.
#pragma once

namespace editor {

// Key ']' moves to the next button, '[' to the previous one, wrapping at both ends.
void StepButton(int key);
// One more, empty, button becomes current. A layout file holds MAX_BUTTONS buttons and nothing
// above them could be read back, so at MAX_BUTTONS nothing changes (the bell sounds).
void AddButton();
// Runs from button 1 until Q (or a key whose scan code is Q), then asks whether to save and saves
// only on Y. A save that fails says why and goes back to the editor with every edit kept. Returns
// when the editing session is over.
void CommandLoop();

// The whole program: "--check LAYOUT" checks a layout (edcheck.h); the usage text without a
// parameter, else load, edit, maybe save. Returns the
// exit code: 0, the DOS error number of a failed load, or 1 when it cannot edit (no
// terminal, or the keyboard input ended before the quit question was answered).
int GlimsetMain(int argc, char** argv);

}  // namespace editor
