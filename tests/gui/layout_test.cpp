// The window's layout as a Linux user meets it at its designed size: every test row inside the
// page, the control panel in view, keyboard focus kept visible, page switching from anywhere,
// the source box stretching, the file dialog's filters. With ZORVALIN_SCREENSHOTS set to a
// directory, the pages are saved there as PNG images for a person to look at.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/notebook.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "battery/battery_table.h"
#include "engine/format.h"
#include "gui/main_frame.h"
#include "tests/gui/gui_fixture.h"
#include "tests/test_directory.h"

namespace zorvalin::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::pump_for;
using testing::text;

[[maybe_unused]] ::testing::Environment* const kWx =
    ::testing::AddGlobalTestEnvironment(new testing::WxEnvironment);

// Saves what `window` shows as `name`.png in $ZORVALIN_SCREENSHOTS, when that is set.
void save_screenshot(wxWindow* window, const std::string& name) {
  const char* dir = std::getenv("ZORVALIN_SCREENSHOTS");
  if (!dir) return;
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  window->Refresh();
  window->Update();
  pump_for(300ms);
  const wxSize size = window->GetSize();
  wxBitmap bitmap(size);
  wxMemoryDC target(bitmap);
  wxWindowDC source(window);
  target.Blit(0, 0, size.x, size.y, &source, 0, 0);
  // The status bar draws into a window of its own, which the frame's copy leaves black.
  if (auto* frame = dynamic_cast<wxFrame*>(window); frame && frame->GetStatusBar()) {
    wxStatusBar* bar = frame->GetStatusBar();
    wxWindowDC bar_source(bar);
    const wxPoint at = window->ScreenToClient(bar->GetScreenPosition()) +
                       (window->GetClientAreaOrigin() - wxPoint(0, 0));
    target.Blit(at.x, at.y, bar->GetSize().x, bar->GetSize().y, &bar_source, 0, 0);
  }
  target.SelectObject(wxNullBitmap);
  bitmap.SaveFile((fs::path(dir) / (name + ".png")).string(), wxBITMAP_TYPE_PNG);
}

// The right edge of the rightmost control of `row`, in the client coordinates of `page`.
int right_edge(const wxWindow* row, const wxWindow* page) {
  int right = 0;
  for (const wxWindow* child : row->GetChildren()) {
    if (!child->IsShown()) continue;
    const wxPoint at = page->ScreenToClient(child->GetScreenPosition());
    right = std::max(right, at.x + child->GetSize().x);
  }
  return right;
}

class LayoutTest : public testing::WindowFixture {
 protected:
  LayoutTest() : WindowFixture("gui-layout") {}

  void SetUp() override {
    WindowFixture::SetUp();
    open_window(0ms);
    frame_->SetSize(1030, 830);
    pump_for(200ms);
  }
};

TEST_F(LayoutTest, EveryTestRowFitsThePageWidth) {
  ParametersPage* page = frame_->parameters_page();
  save_screenshot(frame_, "parameters");
  const int width = page->GetClientSize().x;
  for (const TestPanel* panel : page->test_panels())
    EXPECT_LE(right_edge(panel, page), width) << text(panel->enable_box()->GetLabel());
  EXPECT_LE(right_edge(&frame_->control_panel(), page), width);
  // Start is reachable: inside the page once scrolled to the end (at the designed size it is
  // in view without scrolling), and as tall as its label.
  ControlPanel& controls = frame_->control_panel();
  page->Scroll(0, page->GetVirtualSize().y);
  pump_for(50ms);
  const wxRect start(page->ScreenToClient(controls.start->GetScreenPosition()), controls.start->GetSize());
  EXPECT_TRUE(wxRect(page->GetClientSize()).Contains(start));
  EXPECT_GE(start.height, controls.start->GetTextExtent("Start").y);
}

TEST_F(LayoutTest, TheSourceBoxStretchesWithTheWindow) {
  wxComboBox* source = frame_->control_panel().source_box;
  const int narrow = source->GetSize().x;
  frame_->SetSize(1400, 830);
  pump_for(200ms);
  EXPECT_GE(source->GetSize().x, narrow + 300);
}

TEST_F(LayoutTest, FocusMovedByTabStaysInView) {
  frame_->SetSize(1030, 500);   // the control panel below the fold
  pump_for(200ms);
  ParametersPage* page = frame_->parameters_page();
  wxWindow* last = frame_->control_panel().seq_count;
  wxKeyEvent tab(wxEVT_KEY_DOWN);
  tab.m_keyCode = WXK_TAB;
  tab.SetEventObject(frame_->control_panel().seq_length);
  App::get()->FilterEvent(tab);
  last->SetFocus();
  // What the toolkit sends up from a control that takes the focus (without a window manager
  // the frame may not be active, and GTK sends nothing).
  wxChildFocusEvent moved(last);
  last->GetEventHandler()->ProcessEvent(moved);
  pump_for(200ms);
  const wxRect at(page->ScreenToClient(last->GetScreenPosition()), last->GetSize());
  EXPECT_TRUE(wxRect(page->GetClientSize()).Contains(at))
      << at.x << "," << at.y << " in " << page->GetClientSize().x << "x" << page->GetClientSize().y;
}

// Through the file button: the dialog opens in the folder of the path in the source box, and
// with a box that names no folder, in the folder the last file was chosen from.
TEST_F(LayoutTest, FileDialogOpensInTheFolderOfTheSourceOrTheLastOneUsed) {
  fs::create_directories(dir_ / "captures");
  fs::create_directories(dir_ / "generators");
  std::ofstream(dir_ / "generators" / "mine.so") << "x";
  ControlPanel& controls = frame_->control_panel();
  struct Step {
    std::string typed;
    fs::path expected_folder;
    fs::path chosen;   // chosen in the dialog; empty: cancelled
  };
  const std::vector<Step> steps = {
      {(dir_ / "captures" / "day1.bin").string(), dir_ / "captures", dir_ / "generators" / "mine.so"},
      {"", dir_ / "generators", {}},
      {(dir_ / "captures").string(), dir_ / "captures", {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.typed);
    controls.source_box->SetValue(wxString::FromUTF8(step.typed));
    std::string opened_in;
    controls.run_file_dialog = [&](wxWindow*, const DialogStart& start, const std::string&) {
      opened_in = start.folder;
      return wxString::FromUTF8(step.chosen.string());
    };
    testing::press(controls.file_select);
    EXPECT_EQ(fs::path(opened_in), step.expected_folder);
    if (!step.chosen.empty()) {
      EXPECT_EQ(text(controls.source_box->GetValue()), step.chosen.string());
    }
  }
}

TEST_F(LayoutTest, CtrlPageKeysSwitchPagesFromAnyControl) {
  wxNotebook* pages = frame_->notebook();
  ASSERT_EQ(pages->GetSelection(), 0);
  const auto press_key = [this](int code, bool shift) {
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.m_keyCode = code;
    key.SetControlDown(true);
    key.SetShiftDown(shift);
    key.SetEventObject(frame_->control_panel().seq_count);
    return App::get()->FilterEvent(key);
  };
  EXPECT_EQ(press_key(WXK_PAGEDOWN, false), wxApp::Event_Processed);
  EXPECT_EQ(pages->GetSelection(), 1);
  press_key(WXK_TAB, false);
  EXPECT_EQ(pages->GetSelection(), 2);
  press_key(WXK_TAB, true);
  press_key(WXK_PAGEUP, false);
  EXPECT_EQ(pages->GetSelection(), 0);
}

TEST_F(LayoutTest, EnterStartsARunAndARunThatTestedNothingEndsOnTheMessagesPage) {
  const fs::path source = dir_ / "short.bin";
  std::ofstream(source, std::ios::binary) << std::string(1000, 'x');   // shorter than n
  TestSettings settings = frame_->parameters_page()->read_test_settings();
  const auto panels = panel_table();
  for (std::size_t i = 0; i < panels.size(); ++i)
    settings.panels[i].enabled = std::string(panels[i].enable_key) == "Serial";
  frame_->parameters_page()->apply_test_settings(settings);
  ControlPanel& controls = frame_->control_panel();
  controls.seq_length->SetValue(1);
  controls.seq_length_unit->SetSelection(2);
  controls.seq_count->SetValue(1);
  controls.source_box->SetValue(source.string());

  wxCommandEvent enter(wxEVT_TEXT_ENTER, controls.seq_count->GetId());
  enter.SetEventObject(controls.seq_count);
  controls.seq_count->GetEventHandler()->ProcessEvent(enter);
  // The run happens inside one round of events, after the key's own handling.
  wxStatusBar* bar = frame_->GetStatusBar();
  const int done_field = StatusBar::field_of(2);
  ASSERT_TRUE(testing::pump_until(
      [bar, done_field] { return text(bar->GetStatusText(done_field)) == "DONE."; }, 30s));
  EXPECT_EQ(frame_->notebook()->GetCurrentPage(), frame_->messages_page());
  EXPECT_EQ(text(bar->GetStatusText(bar->GetFieldsCount() - 1)),
            "No sequence tested: see the Messages page.");
  // Plainly: no report, and nothing to open.
  const std::string no_report = "No sequence was tested: no report is written.";
  EXPECT_EQ(text(bar->GetStatusText(StatusBar::field_of(0))), no_report);
  EXPECT_EQ(frame_->messages_page()->report_line(), no_report);
  EXPECT_FALSE(frame_->messages_page()->open_report()->IsShown());
  EXPECT_FALSE(fs::exists(dir_ / "_Zorvalin.txt"));
  // Nor a CPU-time table of zeros.
  EXPECT_EQ(frame_->messages_page()->text().find("CPU time taken"), std::string::npos);
}

// A short run, then the result pages as the user sees them (saved as images when asked for).
TEST_F(LayoutTest, ResultPagesAfterARun) {
  const fs::path source = dir_ / "random.bin";
  {
    std::ofstream out(source, std::ios::binary);
    uint64_t x = 88172645463325252u;
    for (int i = 0; i < 3 * 1024 * 1024 / 64; ++i) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      out.write(reinterpret_cast<const char*>(&x), sizeof x);
    }
  }
  TestSettings settings = frame_->parameters_page()->read_test_settings();
  const auto panels = panel_table();
  for (std::size_t i = 0; i < panels.size(); ++i) {
    const std::string key = panels[i].enable_key;
    settings.panels[i].enabled = key == "Serial" || key == "Weight" || key == "TwoBit";
  }
  frame_->parameters_page()->apply_test_settings(settings);
  ControlPanel& controls = frame_->control_panel();
  controls.seq_length->SetValue(1);
  controls.seq_length_unit->SetSelection(2);
  controls.seq_count->SetValue(3);
  controls.source_box->SetValue(source.string());
  testing::press(controls.start);
  wxStatusBar* bar = frame_->GetStatusBar();
  const int done_field = StatusBar::field_of(2);
  ASSERT_TRUE(testing::pump_until(
      [bar, done_field] { return text(bar->GetStatusText(done_field)) == "DONE."; }, 60s));
  frame_->result_views().sort_results(2);   // as a click on "KS" does: the arrow shows
  wxNotebook* pages = frame_->notebook();
  for (const wxSize size : {wxSize(1030, 830), wxSize(800, 600)}) {
    frame_->SetSize(size);
    for (std::size_t page = 0; page < pages->GetPageCount(); ++page) {
      pages->SetSelection(page);
      pump_for(200ms);
      save_screenshot(frame_, strprintf("%dx%d-%s", size.x, size.y, text(pages->GetPageText(page)).c_str()));
    }
    pages->SetSelection(0);   // the foot of the parameter page: the run controls
    frame_->parameters_page()->Scroll(0, frame_->parameters_page()->GetVirtualSize().y);
    pump_for(200ms);
    save_screenshot(frame_, strprintf("%dx%d-Parameters-foot", size.x, size.y));
  }
  EXPECT_EQ(pages->GetCurrentPage(), frame_->parameters_page());
}

// What the toolkit prints on standard error when it has to give a control less room than
// it needs ("Gtk-CRITICAL ... assertion 'size >= 0' failed", "Negative content height"),
// collected while one of these exists. GTK logs through GLib's structured log writer, which a
// process sets once: the first instance installs one that hands every message on to the
// default writer, keeping what the toolkit says while an instance listens.
class ToolkitComplaints {
 public:
  ToolkitComplaints() {
    static const bool installed = install();
    installed_ = installed;
    current_ = this;
  }
  ~ToolkitComplaints() { current_ = nullptr; }
  bool listening() const { return installed_; }
  const std::vector<std::string>& messages() const { return messages_; }

 private:
  struct Field {
    const char* key;
    const void* value;
    long length;
  };
  using Writer = int (*)(int level, const Field* fields, std::size_t count, void* data);

  static bool install() {
    using SetWriter = void (*)(Writer, void*, void (*)(void*));
    const auto set = reinterpret_cast<SetWriter>(dlsym(RTLD_DEFAULT, "g_log_set_writer_func"));
    default_writer_ = reinterpret_cast<Writer>(dlsym(RTLD_DEFAULT, "g_log_writer_default"));
    if (!set || !default_writer_) return false;
    set(&ToolkitComplaints::write, nullptr, nullptr);
    return true;
  }
  static int write(int level, const Field* fields, std::size_t count, void* data) {
    constexpr int kCriticalOrWarning = (1 << 3) | (1 << 4);
    if (current_ && (level & kCriticalOrWarning)) {
      std::string domain, message;
      for (std::size_t i = 0; i < count; ++i) {
        const std::string key = fields[i].key;
        const auto* value = static_cast<const char*>(fields[i].value);
        if (fields[i].length >= 0 || !value) continue;   // text fields only
        if (key == "GLIB_DOMAIN") domain = value;
        if (key == "MESSAGE") message = value;
      }
      if (domain == "Gtk" || domain == "Gdk") current_->messages_.push_back(domain + ": " + message);
    }
    return default_writer_(level, fields, count, data);
  }

  static inline ToolkitComplaints* current_ = nullptr;
  static inline Writer default_writer_ = nullptr;
  bool installed_ = false;
  std::vector<std::string> messages_;
};

// Started, shown at 800 x 600 and made as small as it lets itself be, on every page, the
// window never makes the toolkit squeeze a control below its minimum.
TEST(WindowSize, NoControlIsSqueezedBelowWhatItNeeds) {
  ToolkitComplaints complaints;
  ASSERT_TRUE(complaints.listening());
  App::get()->set_program_dir(zorvalin::testing::fresh_test_directory("gui-layout"));
  wxZorvalinFIN* frame = App::get()->create_main_window();
  pump_for(200ms);
  for (const wxSize size : {wxSize(800, 600), wxSize(500, 600), wxSize(200, 100)}) {
    frame->SetSize(size);
    pump_for(100ms);
    for (std::size_t page = 0; page < frame->notebook()->GetPageCount(); ++page) {
      frame->notebook()->SetSelection(page);
      pump_for(50ms);
    }
  }
  EXPECT_GE(frame->GetSize().x, wxZorvalinFIN::kMinimumWidth);
  EXPECT_GE(frame->GetSize().y, wxZorvalinFIN::kMinimumHeight);
  frame->Destroy();
  testing::pump_until([] { return App::get()->main_window() == nullptr; });
  EXPECT_TRUE(complaints.messages().empty()) << complaints.messages().front();
}

TEST(SourceDialog, OpensWhereTheSourceBoxPointsElseWhereTheLastFileWasChosen) {
  const fs::path dir = zorvalin::testing::fresh_test_directory("gui-layout");
  fs::create_directories(dir / "captures");
  std::ofstream(dir / "captures" / "day1.bin") << "x";
  fs::create_directories(dir / "last");
  const std::string captures = (dir / "captures").string(), last = (dir / "last").string();
  struct Case {
    std::string typed, last_folder;
    DialogStart start;
  };
  const std::vector<Case> cases = {
      {captures + "/day1.bin", last, {captures, "day1.bin"}},   // the file, in its folder
      {captures, last, {captures, ""}},                         // a folder
      {captures + "/", last, {captures, ""}},
      {captures + "/day*.bin", last, {captures, ""}},           // a series: its folder
      {captures + "/day2.bin", last, {captures, ""}},           // not there (yet)
      {(dir / "gone" / "x.bin").string(), last, {last, ""}},    // no such folder
      {"", last, {last, ""}},
      {"", (dir / "gone").string(), {"", ""}},                  // the toolkit's choice
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const DialogStart start = source_dialog_start(c.typed, c.last_folder);
    EXPECT_EQ(fs::path(start.folder).lexically_normal(), fs::path(c.start.folder).lexically_normal());
    EXPECT_EQ(start.file, c.start.file);
  }
  // A relative path is taken from the current directory.
  const fs::path cwd = fs::current_path();
  fs::current_path(dir);
  EXPECT_EQ(fs::path(source_dialog_start("captures/day1.bin", "").folder), dir / "captures");
  fs::current_path(cwd);
}

TEST(SourceDialog, OffersAllFilesFirstUnlessTheBoxHoldsALibrary) {
  const std::string all = "All files (*)|*";
  const std::string libraries = "Generator libraries (*.so;*.dll)|*.so;*.dll";
  EXPECT_EQ(source_dialog_filters("/data/capture"), all + "|" + libraries);
  EXPECT_EQ(source_dialog_filters(""), all + "|" + libraries);
  EXPECT_EQ(source_dialog_filters("/opt/gen/libxoshiro.so"), libraries + "|" + all);
  EXPECT_EQ(source_dialog_filters("C:\\gen\\MyGen.DLL"), libraries + "|" + all);
}

}  // namespace
}  // namespace zorvalin::gui
