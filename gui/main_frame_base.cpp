/*
 * Builds the window's notebook, pages and status bar, then routes the controls' events to the pure
 * virtual handlers of the derived window. Connecting and disconnecting run through one list with a
 * flag, so whatever the constructor binds the destructor unbinds with the same arguments. The
 * pages must exist before that list is walked, because it reads the controls out of them.
 */
#include "gui/main_frame_base.h"

#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>

#include "battery/slots.h"
#include "gui/status_bar.h"

namespace zorvalin::gui {
namespace {

// Binds or unbinds one handler of `sink` to events of `source`.
template <typename Tag, typename Method, typename Sink>
void link(bool connect, wxEvtHandler* source, const Tag& type, Method method, Sink* sink) {
  // A control that was not found arrives here as null and simply stays unconnected.
  if (!source) return;
  // Unbind finds a binding by the same event type, method and sink, so both branches must pass
  // identical arguments.
  if (connect)
    source->Bind(type, method, sink);
  else
    source->Unbind(type, method, sink);
}

}  // namespace

FIN::FIN(wxWindow* parent, const wxString& title, const wxSize& size)
    : wxFrame(parent, wxID_ANY, title, wxDefaultPosition, size,
              wxDEFAULT_FRAME_STYLE | wxTAB_TRAVERSAL, "frame") {
  notebook_ = new wxNotebook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxNB_LEFT);
  parameters_ = new ParametersPage(notebook_);
  table_ = new TablePage(notebook_);
  pearson_ = new PearsonPage(notebook_);
  graph_ = new GraphPage(notebook_);
  messages_ = new MessagesPage(notebook_);
  prefs_ = new PrefsPage(notebook_);
  notebook_->AddPage(parameters_, "Parameters", true);
  notebook_->AddPage(table_, "Table");
  notebook_->AddPage(pearson_, "Pearson");
  notebook_->AddPage(graph_, "Graph");
  notebook_->AddPage(messages_, "Messages");
  notebook_->AddPage(prefs_, "Prefs");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(notebook_, 1, wxEXPAND);
  SetSizer(sizer);
  // Ends up in OnCreateStatusBar below; during this constructor a further override in a derived
  // class would not be reached.
  CreateStatusBar(4, wxSTB_SIZEGRIP | wxSTB_SHOW_TIPS | wxSTB_ELLIPSIZE_MIDDLE, wxID_ANY, "status_line");
  connect_handlers(true);
}

// The derived part is already gone here, but wxFrame has not yet destroyed the child controls, so
// their pointers still hold. Unbinding now keeps a late event from calling a pure virtual handler.
FIN::~FIN() { connect_handlers(false); }

// The derived window casts GetStatusBar() to StatusBar without a check, so the bar made here must
// stay of that type.
wxStatusBar* FIN::OnCreateStatusBar(int fields, long style, wxWindowID id, const wxString& name) {
  auto* bar = new StatusBar(this, id, style, name);
  bar->SetFieldsCount(fields);
  return bar;
}

void FIN::connect_handlers(bool on) {
  ControlPanel& controls = control_panel();
  TestPanel* amls = parameters_->panel_for_slot(slot::amls);
  TestPanel* lin_cplx = parameters_->panel_for_slot(slot::lico);
  TestPanel* rw1d = parameters_->panel_for_slot(slot::rw1d);

  link(on, this, wxEVT_CLOSE_WINDOW, &FIN::OnClose, this);
  for (TestPanel* panel : parameters_->test_panels())
    link(on, panel->enable_box(), wxEVT_CHECKBOX, &FIN::OnTestCheck, this);
  link(on, amls ? amls->control("lmin") : nullptr, wxEVT_SPIN, &FIN::OnAmlsLminSpin, this);
  link(on, amls ? amls->control("lmax") : nullptr, wxEVT_SPIN, &FIN::OnAmlsLmaxSpin, this);
  link(on, lin_cplx ? lin_cplx->control("k") : nullptr, wxEVT_SPIN, &FIN::OnLinCplxKSpin, this);
  // Both spin event types carry a wxSpinEvent, so swapping them would still compile.
  link(on, rw1d ? rw1d->control("lmin") : nullptr, wxEVT_SPINCTRL, &FIN::OnRw1dLminChange, this);
  // SetValue raises wxEVT_TEXT just as typing does; ChangeValue does not.
  link(on, controls.preset_box, wxEVT_TEXT, &FIN::OnPresetText, this);
  link(on, controls.preset_load, wxEVT_BUTTON, &FIN::OnPresetLoad, this);
  link(on, controls.preset_save, wxEVT_BUTTON, &FIN::OnPresetSave, this);
  link(on, controls.preset_delete, wxEVT_BUTTON, &FIN::OnPresetDelete, this);
  // Both buttons share one handler, which can tell them apart only by the event.
  link(on, controls.disable_all, wxEVT_BUTTON, &FIN::OnEnableAll, this);
  link(on, controls.enable_all, wxEVT_BUTTON, &FIN::OnEnableAll, this);
  link(on, controls.autohide, wxEVT_TOGGLEBUTTON, &FIN::OnAutohide, this);
  link(on, controls.start, wxEVT_BUTTON, &FIN::OnStartClick, this);
  link(on, controls.file_select, wxEVT_BUTTON, &FIN::OnFileSelect, this);
  // Picking a list entry can raise wxEVT_TEXT too, so one choice may run both handlers.
  link(on, controls.source_box, wxEVT_COMBOBOX, &FIN::OnFileChoose, this);
  link(on, controls.source_box, wxEVT_TEXT, &FIN::OnFileText, this);
  link(on, controls.file_delete, wxEVT_BUTTON, &FIN::OnFileDelete, this);
  link(on, prefs_->display_order, wxEVT_CHECKLISTBOX, &FIN::OnTestListCheck, this);
  link(on, prefs_->move_up, wxEVT_BUTTON, &FIN::OnTestListMove, this);
  link(on, prefs_->move_down, wxEVT_BUTTON, &FIN::OnTestListMove, this);
  link(on, prefs_->sort_list, wxEVT_BUTTON, &FIN::OnTestListSort, this);
}

}  // namespace zorvalin::gui
