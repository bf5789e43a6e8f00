#include "gui/gui_view.h"

#include <wx/app.h>
#include <wx/msgdlg.h>

#include <algorithm>
#include <cstring>

#include "platform/thread_clock.h"

namespace zorvalin::gui {
namespace {

// The driver's own progress figures, which the view replaces with its own.
bool is_progress_estimate(int field, const std::string& text) {
  static const char* const kPrefixes[] = {"", "Elapsed: ", "Left: ", "Date end: "};
  return field >= 1 && field <= 3 && text.rfind(kPrefixes[field], 0) == 0;
}

// Without leading and trailing blank lines, spaces and tabs, and tabs at line starts.
std::string tidy(std::string text) {
  const auto blank = [](char c) { return c == '\n' || c == '\t' || c == ' ' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.erase(0, 1);
  while (!text.empty() && blank(text.back())) text.pop_back();
  for (std::size_t at = text.find("\n\t"); at != std::string::npos; at = text.find("\n\t", at))
    text.erase(at + 1, 1);
  return text;
}

}  // namespace

DialogText dialog_text(const std::string& message) {
  std::string text = tidy(message);
  for (const char* banner : {"!! ERROR !!", "!! WARNING !!"})
    if (text.rfind(banner, 0) == 0) text = tidy(text.substr(std::strlen(banner)));
  const std::size_t line_end = text.find('\n');
  if (line_end == std::string::npos) return {text, {}};
  return {text.substr(0, line_end), tidy(text.substr(line_end + 1))};
}

GuiView::GuiView(wxFrame& frame, StatusBar& status_bar, wxNotebook& notebook,
                 MessagesPage& messages, ResultViews& results, std::function<int()> row_height)
    : frame_(frame),
      status_bar_(status_bar),
      notebook_(notebook),
      messages_(messages),
      results_(results),
      row_height_(std::move(row_height)) {}

void GuiView::set_status(int field, const std::string& text) {
  if (field < 0 || field >= kStatusFields) return;
  // A status field shows one line: the engine's closing line break is not drawn.
  std::string line = text;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (field == 0 && ticking_) {
    progress_.test_started(line);
    return;
  }
  if (ticking_ && is_progress_estimate(field, line)) return;
  if (field == 1 || field == 2) ticking_ = false;   // "Running time: ...", "DONE."
  if (field == 2) stopping_ = false;
  put_status(StatusBar::field_of(field), line);
}

void GuiView::sequence_progress(const SequenceProgress& progress) {
  if (ticking_) progress_.sequence_progress(sequence_progress_text(progress));
}

void GuiView::put_status(int bar_field, const std::string& text) {
  if (status_[bar_field] == text) return;
  status_[bar_field] = text;
  status_changed_[bar_field] = true;
}

void GuiView::append(std::string_view text) { messages_.append(text); }

void GuiView::message_box(const std::string& caption, const std::string& text, MessageIcon icon) {
  show_now();
  if (message_box_handler) {
    message_box_handler(caption, text, icon);
    return;
  }
  const long style = icon == MessageIcon::error     ? wxICON_ERROR
                     : icon == MessageIcon::warning ? wxICON_WARNING
                                                    : wxICON_INFORMATION;
  const DialogText shown = dialog_text(text);
  wxMessageDialog dialog(&frame_, wxString::FromUTF8(shown.main), wxString::FromUTF8(caption),
                         wxOK | style);
  if (!shown.details.empty()) dialog.SetExtendedMessage(wxString::FromUTF8(shown.details));
  dialog.ShowModal();
}

void GuiView::show_note(const std::string& text) {
  put_status(StatusBar::field_of(0), text);
  show_status();
}

bool GuiView::ask(const std::string& caption, const std::string& question, const std::string& yes_label) {
  if (question_handler) return question_handler(question);
  const DialogText shown = dialog_text(question);
  wxMessageDialog dialog(&frame_, wxString::FromUTF8(shown.main), wxString::FromUTF8(caption),
                         wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION);
  if (!shown.details.empty()) dialog.SetExtendedMessage(wxString::FromUTF8(shown.details));
  dialog.SetYesNoLabels(wxString::FromUTF8(yes_label), "&Cancel");
  return dialog.ShowModal() == wxID_YES;
}

void GuiView::show_page(ViewPage page) {
  notebook_.SetSelection(page == ViewPage::messages ? kMessagesPage : kTablePage);
}

// Repaints, key presses (Delete asks for a stop) and the test threads' log text are handled
// here while the driver waits; the status bar follows the run a few times a second. The grids
// are redrawn (in the Yield that follows their update) at most every kDisplayInterval, and
// never sooner than nineteen times what their last redraw took, so that drawing a large grid
// takes at most about a twentieth of the run. Yield refuses to nest, so a handler that is itself
// processing events cannot recurse into another round.
void GuiView::process_pending_events() {
  const Clock::time_point now = Clock::now();
  if (now - events_processed_ < kEventsInterval) return;
  if (now - status_shown_ >= kDisplayInterval) {
    messages_.flush();
    show_status();
    status_shown_ = now;
  }
  const bool redraw_tables = tables_changed_ && now >= next_tables_;
  if (redraw_tables) show_tables();
  if (wxTheApp) wxTheApp->Yield(true);
  events_processed_ = Clock::now();
  if (redraw_tables)
    next_tables_ = now + std::max<Clock::duration>(kDisplayInterval, 19 * (events_processed_ - now));
}

void GuiView::sequence_results(int, std::span<const std::string>, std::span<const double>) {
  progress_.sequence_done(platform::monotonic_seconds());
}

void GuiView::clear_results() {
  results_.reset(row_height_());
  tables_changed_ = false;
  next_tables_ = {};
  notebook_.SetSelection(kTablePage);
}

void GuiView::testing_started(const RunConfig& config, const SlotFlags&, std::string_view) {
  progress_.testing(config.seq_count, platform::monotonic_seconds());
  ticking_ = true;
  status_bar_.show_progress(0, config.seq_count);
}

void GuiView::tables_updated(const ResultTables&) { tables_changed_ = true; }

void GuiView::run_started() {
  progress_.start(platform::monotonic_seconds());
  ticking_ = stopping_ = false;
  status_bar_.gauge()->SetValue(0);
}

void GuiView::show_stopping() {
  stopping_ = true;
  put_status(StatusBar::field_of(2), "STOPPING...");
  show_status();
}

void GuiView::run_ended(const std::filesystem::path& report) {
  ticking_ = stopping_ = false;
  std::string note;   // why there is no report
  if (progress_.testing()) {
    status_bar_.show_progress(progress_.done(), progress_.total());
    note = progress_.done() == 0 ? "No sequence was tested: no report is written."
                                 : "The report could not be written: see the log below.";
    put_status(StatusBar::field_of(0), report.empty() ? note : "Report: " + report.string());
  }
  messages_.show_report(report, note);
  show_now(true);
}

void GuiView::show_now(bool run_ended) {
  messages_.flush();
  show_status();
  show_tables(run_ended);
  status_shown_ = Clock::now();
}

void GuiView::show_status() {
  if (ticking_) {
    const double now = platform::monotonic_seconds();
    put_status(StatusBar::field_of(0), progress_.sequence_text());
    put_status(StatusBar::field_of(1), progress_.elapsed_text(now));
    put_status(StatusBar::field_of(2), stopping_ ? "STOPPING..." : progress_.left_text(now));
    put_status(StatusBar::field_of(3), progress_.end_text(now));
    status_bar_.show_progress(progress_.done(), progress_.total());
  }
  for (int field = 0; field < StatusBar::kFields; ++field) {
    if (!status_changed_[field]) continue;
    status_changed_[field] = false;
    status_bar_.SetStatusText(wxString::FromUTF8(status_[field]), field);
  }
}

void GuiView::show_tables(bool run_ended) {
  results_.update(row_height_(), run_ended);
  tables_changed_ = false;
}

}  // namespace zorvalin::gui
