// The window's skeleton as a form designer would generate it: the notebook with its six pages
// (each page builds its own controls), the status bar, and the connection of the controls'
// events to twenty handlers that the derived window implements.
#pragma once

#include <wx/frame.h>
#include <wx/notebook.h>
#include <wx/spinbutt.h>

#include "gui/messages_page.h"
#include "gui/parameters_page.h"
#include "gui/prefs_page.h"
#include "gui/result_pages.h"

namespace zorvalin::gui {

class FIN : public wxFrame {
 public:
  FIN(wxWindow* parent, const wxString& title, const wxSize& size);
  ~FIN() override;

  wxNotebook* notebook() const { return notebook_; }
  ParametersPage* parameters_page() const { return parameters_; }
  TablePage* table_page() const { return table_; }
  PearsonPage* pearson_page() const { return pearson_; }
  GraphPage* graph_page() const { return graph_; }
  MessagesPage* messages_page() const { return messages_; }
  PrefsPage* prefs_page() const { return prefs_; }
  ControlPanel& control_panel() const { return parameters_->control_panel(); }

  wxStatusBar* OnCreateStatusBar(int fields, long style, wxWindowID id,
                                 const wxString& name) override;

  virtual void OnClose(wxCloseEvent& event) = 0;
  virtual void OnTestCheck(wxCommandEvent& event) = 0;
  virtual void OnAmlsLminSpin(wxSpinEvent& event) = 0;
  virtual void OnAmlsLmaxSpin(wxSpinEvent& event) = 0;
  virtual void OnLinCplxKSpin(wxSpinEvent& event) = 0;
  virtual void OnRw1dLminChange(wxSpinEvent& event) = 0;
  virtual void OnPresetText(wxCommandEvent& event) = 0;
  virtual void OnPresetLoad(wxCommandEvent& event) = 0;
  virtual void OnPresetSave(wxCommandEvent& event) = 0;
  virtual void OnPresetDelete(wxCommandEvent& event) = 0;
  virtual void OnEnableAll(wxCommandEvent& event) = 0;
  virtual void OnAutohide(wxCommandEvent& event) = 0;
  virtual void OnStartClick(wxCommandEvent& event) = 0;
  virtual void OnFileSelect(wxCommandEvent& event) = 0;
  virtual void OnFileChoose(wxCommandEvent& event) = 0;
  virtual void OnFileText(wxCommandEvent& event) = 0;
  virtual void OnFileDelete(wxCommandEvent& event) = 0;
  virtual void OnTestListCheck(wxCommandEvent& event) = 0;
  virtual void OnTestListMove(wxCommandEvent& event) = 0;
  virtual void OnTestListSort(wxCommandEvent& event) = 0;

 private:
  // Binds (or, at destruction, unbinds) every handler to its controls.
  void connect_handlers(bool connect);

  wxNotebook* notebook_;
  ParametersPage* parameters_;
  TablePage* table_;
  PearsonPage* pearson_;
  GraphPage* graph_;
  MessagesPage* messages_;
  PrefsPage* prefs_;
};

}  // namespace zorvalin::gui
