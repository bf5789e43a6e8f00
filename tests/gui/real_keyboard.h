// Key presses through the X server (its XTEST extension), as a user types them: the toolkit
// delivers them to the focused control and handles the default button, mnemonics and the
// window's key filter as it would for the keyboard. Synthesised wx events cannot show that.
// The X and GTK functions are looked up at run time (the build has no development headers for
// them); without XTEST the keyboard is not available and the tests that need it are skipped.
#pragma once

#include <dlfcn.h>
#include <wx/window.h>

#include <initializer_list>
#include <memory>

#include "tests/gui/gui_fixture.h"

namespace zorvalin::gui::testing {

// X keysyms of the keys the tests type.
namespace keysym {
inline constexpr unsigned long kReturn = 0xff0d, kEscape = 0xff1b, kDelete = 0xffff,
                               kTab = 0xff09, kControl = 0xffe3, kAlt = 0xffe9;
constexpr unsigned long letter(char lower_case) { return static_cast<unsigned long>(lower_case); }
}  // namespace keysym

class RealKeyboard {
 public:
  // The keyboard of the display `window` is on; nullptr when XTEST is not available.
  static std::unique_ptr<RealKeyboard> open(wxWindow* window) {
    auto keyboard = std::unique_ptr<RealKeyboard>(new RealKeyboard);
    void* xtst = dlopen("libXtst.so.6", RTLD_NOW | RTLD_GLOBAL);
    if (!xtst) return nullptr;
    keyboard->fake_key_ = reinterpret_cast<FakeKey>(dlsym(xtst, "XTestFakeKeyEvent"));
    keyboard->to_keycode_ = lookup<ToKeycode>("XKeysymToKeycode");
    keyboard->set_focus_ = lookup<SetInputFocus>("XSetInputFocus");
    keyboard->sync_ = lookup<Sync>("XSync");
    const auto display_default = lookup<DisplayDefault>("gdk_display_get_default");
    const auto x_display = lookup<XDisplayOf>("gdk_x11_display_get_xdisplay");
    keyboard->widget_window_ = lookup<WidgetWindow>("gtk_widget_get_window");
    keyboard->xid_ = lookup<Xid>("gdk_x11_window_get_xid");
    if (!keyboard->fake_key_ || !keyboard->to_keycode_ || !keyboard->set_focus_ || !keyboard->sync_ ||
        !display_default || !x_display || !keyboard->widget_window_ || !keyboard->xid_ || !window)
      return nullptr;
    keyboard->display_ = x_display(display_default());
    if (!keyboard->display_) return nullptr;
    keyboard->focus(window);
    return keyboard;
  }

  // Gives the X input focus to `window`'s top-level window.
  void focus(wxWindow* window) {
    void* gdk_window = widget_window_(wxGetTopLevelParent(window)->GetHandle());
    constexpr int kRevertToParent = 2;
    set_focus_(display_, xid_(gdk_window), kRevertToParent, 0);
    sync_(display_, 0);
    pump_for(std::chrono::milliseconds(50));
  }

  // Presses `key` with `modifiers` held, releases them all, and lets the toolkit handle it.
  void type(unsigned long key, std::initializer_list<unsigned long> modifiers = {}) {
    for (const unsigned long modifier : modifiers) press(modifier, true);
    press(key, true);
    press(key, false);
    for (const unsigned long modifier : modifiers) press(modifier, false);
    sync_(display_, 0);
    pump_for(std::chrono::milliseconds(50));
  }

 private:
  using FakeKey = int (*)(void* display, unsigned keycode, int is_press, unsigned long delay);
  using ToKeycode = unsigned char (*)(void* display, unsigned long keysym);
  using SetInputFocus = int (*)(void* display, unsigned long window, int revert_to, unsigned long time);
  using Sync = int (*)(void* display, int discard);
  using DisplayDefault = void* (*)();
  using XDisplayOf = void* (*)(void* gdk_display);
  using WidgetWindow = void* (*)(void* widget);
  using Xid = unsigned long (*)(void* gdk_window);

  template <typename F>
  static F lookup(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
  }

  void press(unsigned long key, bool down) { fake_key_(display_, to_keycode_(display_, key), down, 0); }

  void* display_ = nullptr;
  FakeKey fake_key_ = nullptr;
  ToKeycode to_keycode_ = nullptr;
  SetInputFocus set_focus_ = nullptr;
  Sync sync_ = nullptr;
  WidgetWindow widget_window_ = nullptr;
  Xid xid_ = nullptr;
};

}  // namespace zorvalin::gui::testing
