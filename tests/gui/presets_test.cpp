// The preset row and the window's state across starts, through the window: a preset saved,
// the page changed, the preset loaded back; unsafe names refused; prefs.bin written at close and
// applied at the next start; a damaged prefs.bin reported and ignored; a program directory that
// cannot take prefs.bin.
#include <gtest/gtest.h>
#include <wx/checklst.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gui/main_frame.h"
#include "platform/crc32.h"
#include "settings/ini_file.h"
#include "settings/prefs_file.h"
#include "settings/presets.h"
#include "tests/gui/gui_fixture.h"

namespace zorvalin::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::pump_for;
using testing::pump_until;

[[maybe_unused]] ::testing::Environment* const kWx =
    ::testing::AddGlobalTestEnvironment(new testing::WxEnvironment);

using testing::press;
using testing::text;

// A click on a toggle button: its state flips, then its handler runs.
void click(wxToggleButton* toggle) {
  toggle->SetValue(!toggle->GetValue());
  wxCommandEvent event(wxEVT_TOGGLEBUTTON, toggle->GetId());
  event.SetEventObject(toggle);
  toggle->GetEventHandler()->ProcessEvent(event);
}

// Typing into the preset box: every change of its text reaches the window.
void type(wxComboBox* box, const std::string& typed) {
  box->ChangeValue(wxEmptyString);
  box->SetValue(wxString::FromUTF8(typed));
}

void tick_row(wxCheckListBox* list, const char* name, bool tick) {
  const int row = list->FindString(name, true);
  ASSERT_NE(row, wxNOT_FOUND) << name;
  list->Check(row, tick);
  wxCommandEvent event(wxEVT_CHECKLISTBOX, list->GetId());
  event.SetInt(row);
  event.SetEventObject(list);
  list->GetEventHandler()->ProcessEvent(event);
}

std::vector<std::string> rows_of(const wxItemContainerImmutable& list) {
  std::vector<std::string> rows;
  for (unsigned i = 0; i < list.GetCount(); ++i) rows.push_back(text(list.GetString(i)));
  return rows;
}

// The read-only display beside a spin button.
std::string display_next_to(wxWindow* spin_button) {
  const wxWindowList& siblings = spin_button->GetParent()->GetChildren();
  auto it = std::find(siblings.begin(), siblings.end(), spin_button);
  return text(static_cast<wxTextCtrl*>(*std::prev(it))->GetValue());
}

std::string read_text_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& path, const std::vector<unsigned char>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Every control away from its initial value: negative steps where the range allows them, the
// next unit or choice, the other state of a check box, "12x" typed as AMLS "Max blks".
TestSettings edited_settings() {
  TestSettings settings = TestSettings::initial();
  const auto panels = panel_table();
  for (std::size_t i = 0; i < panels.size(); ++i) {
    settings.panels[i].enabled = i % 2 == 0;
    for (std::size_t c = 0; c < panels[i].controls.size(); ++c) {
      const ControlSpec& spec = panels[i].controls[c];
      int& v = settings.panels[i].values[c];
      switch (spec.kind) {
        case ControlKind::unit:
        case ControlKind::choice: v = (spec.initial + 1) % 3; break;
        case ControlKind::check: v = spec.initial ? 0 : 1; break;
        case ControlKind::text: settings.panels[i].text = "12x"; break;
        default:
          if (spec.min < 0) v = spec.initial == -1 ? -3 : -1;
          else v = spec.initial + 1 <= spec.max ? spec.initial + 1 : spec.initial - 1;
      }
    }
  }
  return settings;
}

void expect_same_settings(const TestSettings& read, const TestSettings& expected) {
  const auto panels = panel_table();
  ASSERT_EQ(read.panels.size(), expected.panels.size());
  for (std::size_t i = 0; i < panels.size(); ++i) {
    SCOPED_TRACE(panels[i].check_label);
    EXPECT_EQ(read.panels[i].enabled, expected.panels[i].enabled);
    EXPECT_EQ(read.panels[i].text, expected.panels[i].text);
    for (std::size_t c = 0; c < panels[i].controls.size(); ++c) {
      if (panels[i].controls[c].kind == ControlKind::text) continue;
      EXPECT_EQ(read.panels[i].values[c], expected.panels[i].values[c]) << panels[i].controls[c].key;
    }
  }
}

class PresetsAndPrefsTest : public testing::WindowFixture {
 protected:
  PresetsAndPrefsTest() : WindowFixture("gui-state") {}

  void open() { open_window(); }

  // Closes as the user would (prefs.bin written) and waits until the window is gone.
  bool close() {
    frame_->Close();
    return pump_until([this] { return !alive(); }, 5s);
  }

  ParametersPage& page() { return *frame_->parameters_page(); }
  PrefsPage& prefs() { return *frame_->prefs_page(); }
  // The status bar's note on the last preset action.
  std::string status_note() {
    return text(frame_->GetStatusBar()->GetStatusText(StatusBar::field_of(0)));
  }
};

TEST_F(PresetsAndPrefsTest, PresetIsSavedLoadedRefusedAndDeleted) {
  open();
  wxComboBox* box = controls().preset_box;
  const TestSettings edited = edited_settings();
  page().apply_test_settings(edited);
  type(box, "Mine");   // not a preset yet: nothing loads
  press(controls().preset_save);
  ASSERT_TRUE(boxes_.empty()) << boxes_.front();
  EXPECT_EQ(status_note(), "Preset \"Mine\" saved in presets.ini.");
  EXPECT_EQ(rows_of(*box), std::vector<std::string>{"Mine"});   // "Save on exit" is gone
  EXPECT_EQ(text(box->GetValue()), "Mine");

  TestSettings expected = edited;
  expected.panels[0].text = "12";   // AMLS "Max blks": the leading integer of "12x"
  TestPanel* amls = page().panel_for_slot(1);

  // "Load" loads the preset named in the box, each time it is pressed; the status bar says so.
  for (int time = 1; time <= 2; ++time) {
    SCOPED_TRACE(time);
    page().apply_test_settings(TestSettings::initial());
    press(controls().preset_load);
    expect_same_settings(page().read_test_settings(), expected);
    EXPECT_EQ(display_next_to(amls->control("lmax")), "262144");   // 2^18, refreshed
    EXPECT_EQ(status_note(), "Preset \"Mine\" loaded.");
  }

  // Typing a name loads nothing, even the exact name; choosing it from the list loads it.
  page().apply_test_settings(TestSettings::initial());
  type(box, "Mine");
  expect_same_settings(page().read_test_settings(), TestSettings::initial());
  box->SetSelection(0);
  wxCommandEvent chosen(wxEVT_COMBOBOX, box->GetId());
  chosen.SetEventObject(box);
  box->GetEventHandler()->ProcessEvent(chosen);
  expect_same_settings(page().read_test_settings(), expected);
  // A name that is no preset: nothing changes, and the status bar says why.
  page().apply_test_settings(TestSettings::initial());
  type(box, "Min");
  press(controls().preset_load);
  expect_same_settings(page().read_test_settings(), TestSettings::initial());
  EXPECT_EQ(status_note(), "No preset named \"Min\" in presets.ini.");

  // Names that presets.ini cannot hold are refused with a message; the file is not touched.
  const std::string file_before = read_text_file(dir_ / "presets.ini");
  for (const char* unsafe : {"a/b", "x]y", ""}) {
    SCOPED_TRACE(unsafe);
    type(box, unsafe);
    press(controls().preset_save);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].rfind("Zorvalin_MT: ", 0), 0u);
    boxes_.clear();
    EXPECT_EQ(read_text_file(dir_ / "presets.ini"), file_before);
    EXPECT_EQ(rows_of(*box), std::vector<std::string>{"Mine"});
  }

  // Delete asks first: kept when cancelled; confirmed, a chosen entry leaves the list and the
  // file. A typed name that is no preset only clears the box, without a question.
  std::vector<std::string> questions;
  bool confirm = false;
  frame_->view().question_handler = [&](const std::string& question) {
    questions.push_back(question);
    return confirm;
  };
  box->SetSelection(0);
  press(controls().preset_delete);
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].rfind("Delete the preset \"Mine\"?", 0), 0u) << questions[0];
  EXPECT_EQ(rows_of(*box), std::vector<std::string>{"Mine"});
  EXPECT_TRUE(load_preset(IniFile(dir_ / "presets.ini"), "Mine").has_value());
  confirm = true;
  press(controls().preset_delete);
  EXPECT_EQ(questions.size(), 2u);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(box->GetCount(), 0u);
  EXPECT_EQ(status_note(), "Preset \"Mine\" deleted.");
  const std::vector<std::string> sections = IniFile(dir_ / "presets.ini").section_names();
  EXPECT_TRUE(std::none_of(sections.begin(), sections.end(),
                           [](const std::string& s) { return s.rfind("Mine", 0) == 0; }));
  type(box, "Ghost");
  press(controls().preset_delete);
  EXPECT_EQ(text(box->GetValue()), "");
  EXPECT_EQ(questions.size(), 2u);

  // "Sort" orders the display-order list by name, each tick going with its name.
  wxCheckListBox* list = prefs().display_order;
  std::vector<std::string> alphabetical = rows_of(*list);
  for (int i = 0; i < 8; ++i) {
    list->SetSelection(list->FindString("Weight", true));
    press(prefs().move_up);
  }
  tick_row(list, "Weight", true);
  ASSERT_NE(rows_of(*list), alphabetical);
  press(prefs().sort_list);
  EXPECT_EQ(rows_of(*list), (std::vector<std::string>{
      "AMLS", "Block gap distance", "Blocks'n'gaps", "Collision", "Coupon collector",
      "Cumulative sum", "DFT", "Linear complexity", "Long blocks", "Maurer",
      "Non overlapping template matching", "Overlapping entropy", "Overlapping template matching",
      "Partition", "Peak", "Permutation", "Random walk 1-D", "Random walk 2-D",
      "Random walk distance", "Rank", "Runs", "Serial", "Serial two-bit", "Short blocks", "Weight",
      "Windowed autocorrelation"}));
  for (unsigned row = 0; row < list->GetCount(); ++row)
    EXPECT_EQ(list->IsChecked(row), text(list->GetString(row)) == "Weight") << row;
}

// Everything prefs.bin holds comes back at the next start, and that start writes the same
// file again; the "Save on exit" preset is saved at close and loaded at the next start.
TEST_F(PresetsAndPrefsTest, StateSurvivesACloseAndTheNextStart) {
  open();
  frame_->SetSize(60, 40, 900, 450);
  type(controls().preset_box, "Save on exit");
  page().apply_test_settings(edited_settings());
  click(controls().autohide);   // hides the disabled tests' panels
  controls().seq_length->SetValue(7);
  controls().seq_length_unit->SetSelection(1);
  controls().seq_count->SetValue(123);
  for (const char* path : {"c.bin", "b.bin", "a.bin"}) controls().source_box->Insert(path, 0);
  prefs().pvalue_digits->SetValue(6);
  prefs().priority->SetSelection(1);
  prefs().threads->SetValue(3);
  prefs().sort_table->SetValue(true);
  prefs().sort_by[4]->SetValue(true);   // "Binomial"
  prefs().sort_pearson->SetValue(true);
  prefs().row_height->SetValue(21);
  wxCheckListBox* list = prefs().display_order;
  list->SetSelection(list->FindString("Rank", true));
  press(prefs().move_up);
  press(prefs().move_up);
  tick_row(list, "Serial", true);
  pump_for(50ms);
  // Halfway down (scroll units of 5 pixels): at the very end the toolkit rounds a position
  // differently when it is set and when it is read back.
  page().Scroll(0, (page().GetVirtualSize().y - page().GetClientSize().y) / 10);
  const int scroll = page().GetViewStart().y;
  const wxRect geometry = frame_->GetRect();
  TestSettings settings = page().read_test_settings();
  settings.panels[0].text = "12";   // "12x" is stored as typed and read back as a number
  const std::vector<std::string> order = rows_of(*list);

  ASSERT_TRUE(close());
  ASSERT_TRUE(boxes_.empty()) << boxes_.front();
  const auto saved = load_preset(IniFile(dir_ / "presets.ini"), "Save on exit");
  ASSERT_TRUE(saved.has_value());
  expect_same_settings(*saved, settings);
  const PrefsReadResult first = read_preferences_file(dir_ / "prefs.bin");
  ASSERT_EQ(first.status, PrefsReadResult::Status::loaded);
  const Preferences& p = first.preferences;
  EXPECT_EQ(wxRect(p.x, p.y, p.width, p.height), geometry);
  EXPECT_EQ(p.width, 900);
  EXPECT_EQ(p.scroll, scroll);
  EXPECT_GT(scroll, 0);
  EXPECT_EQ(p.preset, "Save on exit");
  EXPECT_TRUE(p.autohide);
  EXPECT_EQ(p.length, 7);
  EXPECT_EQ(p.unit, 1);
  EXPECT_EQ(p.count, 123);
  EXPECT_TRUE(p.load);   // the field of the former toggle, kept pressed
  EXPECT_EQ(p.history, (std::vector<std::string>{"a.bin", "b.bin", "c.bin"}));
  EXPECT_EQ(p.digits, 6);
  EXPECT_EQ(p.priority, 1);
  EXPECT_EQ(p.threads, 3);
  EXPECT_TRUE(p.table_sort && p.binomial && p.pearson_sort);
  EXPECT_FALSE(p.ks || p.ad || p.pv_min || p.pv_max);
  EXPECT_EQ(p.row_height, 21);
  const std::string bytes = read_text_file(dir_ / "prefs.bin");

  open();
  list = prefs().display_order;
  ASSERT_TRUE(boxes_.empty()) << boxes_.front();
  EXPECT_EQ(frame_->GetRect(), geometry);
  EXPECT_EQ(page().GetViewStart().y, scroll);
  EXPECT_EQ(text(controls().preset_box->GetValue()), "Save on exit");
  TestSettings expected = settings;
  expected.panels[1].enabled = false;   // AQL never starts enabled
  expect_same_settings(page().read_test_settings(), expected);
  EXPECT_TRUE(controls().autohide->GetValue());
  EXPECT_EQ(text(controls().source_box->GetValue()), "a.bin");
  EXPECT_EQ(rows_of(*list), order);
  EXPECT_TRUE(list->IsChecked(list->FindString("Serial", true)));
  EXPECT_FALSE(page().panel_for_slot(2)->IsShown());   // Serial: taken out in the list
  EXPECT_EQ(prefs().sort_by[4]->GetValue(), true);
  EXPECT_EQ(prefs().row_height->GetValue(), 21);

  ASSERT_TRUE(close());
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(read_text_file(dir_ / "prefs.bin"), bytes);
}

// A prefs.bin named preset from a hand-written presets.ini with garbage lines and values out of
// range: it loads at start whatever "Load" says, clamped, and AQL still starts unticked.
TEST_F(PresetsAndPrefsTest, StartUpLoadsTheNamedPresetFromAHandWrittenFile) {
  std::ofstream(dir_ / "presets.ini") << "garbage line\n[unclosed\n=orphan\n; comment\n"
                                         "[Hand]\nSerial=1\nAQL=1\nDFT=0\n"
                                         "[Hand/Serial]\nsmin=-5\nsmax=99999999999\nsstp=-1 \n"
                                         "[Hand/AMLS]\nblkmax=7 blocks\nlmax=25\n"
                                         "[Other/AMLS]\nlmin=3\n";
  Preferences stored;
  stored.preset = "Hand";
  stored.load = false;
  for (int slot = 0; slot < kDisplayRows; ++slot) stored.rows[slot] = {static_cast<uint8_t>(slot), false};
  write_bytes(dir_ / "prefs.bin", *encode_preferences(stored));

  open();
  ASSERT_TRUE(boxes_.empty()) << boxes_.front();
  EXPECT_EQ(rows_of(*controls().preset_box), (std::vector<std::string>{"Hand", "Save on exit"}));
  EXPECT_EQ(text(controls().preset_box->GetValue()), "Hand");
  const TestSettings read = page().read_test_settings();
  EXPECT_EQ(read.value("Serial", "smin"), 2);
  EXPECT_EQ(read.value("Serial", "smax"), 999999999);
  EXPECT_EQ(read.value("Serial", "sstp"), -1);
  EXPECT_EQ(read.value("AMLS", "lmax"), 19);
  EXPECT_EQ(read.panels[0].text, "7");
  EXPECT_EQ(display_next_to(page().panel_for_slot(1)->control("lmax")), "524288");
  EXPECT_TRUE(read.panel_for_slot(2)->enabled);    // Serial
  EXPECT_FALSE(read.panel_for_slot(0)->enabled);   // DFT
  TestPanel* aql = page().panel_for_slot(26);
  EXPECT_FALSE(aql->enable_box()->GetValue());
  EXPECT_FALSE(aql->IsShown());
  // The stored order (slot order, not alphabetical) is the list's order.
  EXPECT_EQ(text(prefs().display_order->GetString(0)), "DFT");
}

// A damaged prefs.bin is reported once at start and the designed values stay: one whose first
// byte changed, one cut short, and one cut short whose CRC was made to match (its texts would
// run past the end).
TEST_F(PresetsAndPrefsTest, DamagedPrefsFileIsReportedAsCorrupted) {
  Preferences stored;
  stored.width = 700;
  stored.digits = 7;
  stored.history = {"some/long/path/to/a/file.bin", "another.bin"};
  stored.preset = "Save on exit";
  const std::vector<unsigned char> good = *encode_preferences(stored);

  std::vector<unsigned char> flipped = good;
  flipped[0] ^= 0x01;
  // Cut inside the last history entry: its text has no end inside the file.
  std::vector<unsigned char> cut(good.begin(), good.end() - 70);
  std::vector<unsigned char> cut_with_crc = cut;
  const uint32_t crc = platform::crc32(std::span(cut_with_crc).subspan(4));
  for (int i = 0; i < 4; ++i) cut_with_crc[i] = static_cast<unsigned char>(crc >> (8 * i));

  for (const auto* damaged : {&flipped, &cut, &cut_with_crc}) {
    SCOPED_TRACE(damaged->size());
    write_bytes(dir_ / "prefs.bin", *damaged);
    boxes_.clear();
    open();
    EXPECT_EQ(boxes_, std::vector<std::string>{
                          "Zorvalin_MT: The preferences file is corrupted.\n"
                          "The default settings will be used."});
    EXPECT_EQ(frame_->GetSize(), wxSize(1030, 830));
    EXPECT_EQ(prefs().pvalue_digits->GetValue(), 4);
    EXPECT_EQ(controls().source_box->GetCount(), 0u);
    EXPECT_EQ(text(controls().preset_box->GetValue()), "");
    frame_->Destroy();   // not closed: the damaged file stays for the record
    ASSERT_TRUE(pump_until([this] { return !alive(); }));
  }
}

// A program directory that cannot take prefs.bin: the first close shows the message and keeps
// the window; the next close ends it anyway instead of trapping the user.
TEST_F(PresetsAndPrefsTest, UnwritablePrefsKeepTheWindowOnlyOnce) {
  App::get()->set_program_dir(dir_ / "missing");
  open();
  frame_->Close();
  pump_for(100ms);
  ASSERT_TRUE(alive());
  EXPECT_EQ(boxes_, std::vector<std::string>{"Zorvalin_MT: " + std::string(kPrefsWriteError)});
  EXPECT_TRUE(close());
  EXPECT_EQ(boxes_.size(), 2u);
}

}  // namespace
}  // namespace zorvalin::gui
