/*
 * Looks up a slot's controls in the battery table and pairs each bound field's value in the config
 * with its reported_as name, or the control's key.
 */
#include "settings/effective_parameters.h"

#include "battery/battery_table.h"

namespace zorvalin {

NamedParameters effective_parameters(const RunConfig& config, int slot) {
  NamedParameters parameters;
  for (const ControlSpec& control : battery_table()[slot].controls)
    if (const ConfigField& field = control.binding.field)
      parameters.emplace_back(control.binding.reported_as ? control.binding.reported_as : control.key,
                              field.get(config));
  return parameters;
}

}  // namespace zorvalin
