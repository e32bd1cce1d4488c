// The sysop's hot keys: procedures the door puts into the kit's table of
// extended keys, run by the kit when the sysop presses one of them.
#pragma once
#include "door/core/door_state.h"
namespace door {
// Fills the door's slots of kit.DoorHotKeys(); they stay for the whole run.
void InstallHotKeys(DoorState& state);
// Makes template n current and redraws the chat screen. The key guards sit
// in the slots; a number outside the table does nothing.
void SwitchTemplate(DoorState& state, int n);
// Alt-T: three digits from the sysop's keyboard name the template.
void EnterTemplateNumber(DoorState& state);
// Alt-A: reads two digits from the sysop's keyboard and does nothing more.
void EnterTwoDigits(DoorState& state);
// Picture k (1 to 30) of the picture list, then the chat screen again. A
// picture that was found stands kPictureHoldMs before the redraw.
inline constexpr int kPictureHoldMs = 3000;
void ShowPicture(DoorState& state, int k);
// The statistics (CHATSTAT) or help (HELPANSI) screen until one key from
// either side, then the chat screen again.
void ShowStatisticsScreen(DoorState& state);
void ShowHelpScreen(DoorState& state);
}  // namespace door
