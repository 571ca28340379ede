// The state of the keyboard's lock keys, for the status bar's panes.
#pragma once

#include <functional>

namespace norvale {

struct LockKeys {
  bool caps = false;
  bool num = false;
  bool scroll = false;
  friend bool operator==(const LockKeys&, const LockKeys&) = default;
};

// The lock keys as the keyboard's indicators show them now; all off where
// the window system does not tell.
LockKeys ReadLockKeys();

// While set, ReadLockKeys answers what the reader says (tests).
void SetLockKeyReader(std::function<LockKeys()> reader);

}  // namespace norvale
