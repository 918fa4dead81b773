/*
 * Runs the platform modules' separate resets in one fixed sequence behind a single call, which
 * reports no failure to its caller.
 */
#include "platform/layer.h"

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "platform/wait.h"

namespace platform {

void LayerReset() {
  ScreenReset();
  SignalsReset();
  WaitReset();
  LogReset();
  StderrFormReset();
  FilesReset();
  CodePageReset();
}

}  // namespace platform
