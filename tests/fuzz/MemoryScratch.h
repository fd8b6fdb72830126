// Puts the scratch folder of a fuzz target that reads and writes files (tests/fuzz/FuzzInput.h) in memory.
#pragma once

#include <cstdlib>

#include <unistd.h>

// Files written for every input go to /dev/shm where it can be written (the scratch folder is made below
// $TMPDIR on first use): a disk busy with other work would slow the target down to a few inputs a second.
// libFuzzer and the replay call this once, before the first input. Included by the one source file of a
// target (it defines the entry point).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (::access("/dev/shm", W_OK) == 0) setenv("TMPDIR", "/dev/shm", 1);
  return 0;
}
