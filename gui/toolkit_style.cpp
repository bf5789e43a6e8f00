#include "gui/toolkit_style.h"

#include <wx/window.h>

#include <dlfcn.h>

namespace zorvalin::gui {
namespace {

// GTK 3 is already loaded with the toolkit; its style functions are looked up at run time so
// that the build needs none of its development headers. The signatures are GTK 3's own.
using CssProviderNew = void* (*)();
using CssProviderLoad = int (*)(void* provider, const char* data, long length, void** error);
using ScreenGetDefault = void* (*)();
using AddProviderForScreen = void (*)(void* screen, void* provider, unsigned priority);
using EntrySetWidthChars = void (*)(void* entry, int chars);

constexpr unsigned kApplicationPriority = 600;   // GTK_STYLE_PROVIDER_PRIORITY_APPLICATION

constexpr const char kCompactSpinButtons[] =
    "spinbutton { min-height: 0; }"
    "spinbutton entry { min-width: 0; min-height: 0; padding: 1px 2px; }"
    "spinbutton button { min-width: 0; min-height: 0; padding: 0 1px; }"
    "entry { min-height: 0; padding-top: 2px; padding-bottom: 2px; }"
    "button { min-height: 0; padding-top: 2px; padding-bottom: 2px; }";

template <typename F>
F lookup(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

}  // namespace

void use_compact_spin_buttons() {
  static bool applied = false;
  if (applied) return;
  applied = true;
  const auto provider_new = lookup<CssProviderNew>("gtk_css_provider_new");
  const auto provider_load = lookup<CssProviderLoad>("gtk_css_provider_load_from_data");
  const auto screen_default = lookup<ScreenGetDefault>("gdk_screen_get_default");
  const auto add_provider = lookup<AddProviderForScreen>("gtk_style_context_add_provider_for_screen");
  if (!provider_new || !provider_load || !screen_default || !add_provider) return;
  void* screen = screen_default();
  void* provider = provider_new();
  if (!screen || !provider) return;
  if (!provider_load(provider, kCompactSpinButtons, -1, nullptr)) return;
  add_provider(screen, provider, kApplicationPriority);   // the screen keeps the provider
}

void set_entry_width_chars(wxWindow* entry, int chars) {
  static const auto set_width = lookup<EntrySetWidthChars>("gtk_entry_set_width_chars");
  if (set_width && entry->GetHandle()) set_width(entry->GetHandle(), chars);
}

}  // namespace zorvalin::gui
