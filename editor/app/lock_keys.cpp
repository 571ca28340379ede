/*
 * Answers the state of the lock keys from an installed reader if there is one, otherwise from
 * X11's named keyboard indicators.
 */
#include "lock_keys.h"

#include <QGuiApplication>

#ifdef NORVALE_HAVE_X11
#include <X11/XKBlib.h>
#endif

namespace norvale {
namespace {

// A function-local static, empty until SetLockKeyReader stores a reader; storing an empty function
// brings the X11 lookup back.
std::function<LockKeys()>& Reader() {
  static std::function<LockKeys()> reader;
  return reader;
}

#ifdef NORVALE_HAVE_X11
// The named indicator's state; off when the keyboard has no such indicator.
bool IndicatorOn(Display* display, const char* name) {
  // True asks only for an existing atom: a name the X server does not know gives 0.
  const Atom atom = XInternAtom(display, name, True);
  if (atom == 0) return false;
  Bool on = False;
  if (!XkbGetNamedIndicator(display, atom, nullptr, &on, nullptr, nullptr)) return false;
  return on;
}
#endif

}  // namespace

LockKeys ReadLockKeys() {
  if (Reader()) return Reader()();
  LockKeys keys;
#ifdef NORVALE_HAVE_X11
  if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
    if (Display* display = x11->display()) {
      keys.caps = IndicatorOn(display, "Caps Lock");
      keys.num = IndicatorOn(display, "Num Lock");
      keys.scroll = IndicatorOn(display, "Scroll Lock");
    }
  }
#endif
  return keys;
}

void SetLockKeyReader(std::function<LockKeys()> reader) { Reader() = std::move(reader); }

}  // namespace norvale
