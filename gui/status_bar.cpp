#include "gui/status_bar.h"

#include <algorithm>

namespace zorvalin::gui {

StatusBar::StatusBar(wxWindow* parent, wxWindowID id, long style, const wxString& name)
    : wxStatusBar(parent, id, style, name) {
  gauge_ = new wxGauge(this, wxID_ANY, 1, wxDefaultPosition, wxDefaultSize,
                       wxGA_HORIZONTAL | wxGA_SMOOTH, wxDefaultValidator, "RunProgress");
  gauge_->Hide();
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    event.Skip();
    place_gauge();
  });
}

void StatusBar::lay_out_fields() {
  int widths[kFields] = {140, -3, 0, 0, 0, -2};
  const char* samples[3] = {"Running time: 000:00:00.00", "Left: 999h 99m", "Date end: 9999-99-99 99:99"};
  for (int i = 0; i < 3; ++i) widths[field_of(1) + i] = GetTextExtent(samples[i]).x + 24;
  SetFieldsCount(kFields, widths);
  place_gauge();
}

void StatusBar::show_progress(int done, int total) {
  total = std::max(total, 1);
  if (gauge_->GetRange() != total) gauge_->SetRange(total);
  gauge_->SetValue(std::clamp(done, 0, total));
  if (!gauge_->IsShown()) gauge_->Show();
}

void StatusBar::DoUpdateStatusText(int field) {
  wxRect rect;
  if (GetFieldRect(field, rect)) Refresh(true, &rect);
}

void StatusBar::place_gauge() {
  wxRect rect;
  if (GetFieldsCount() <= kGaugeField || !GetFieldRect(kGaugeField, rect)) return;
  rect.Deflate(2, std::max(0, (rect.height - gauge_->GetBestSize().y) / 2));
  gauge_->SetSize(rect);
}

}  // namespace zorvalin::gui
