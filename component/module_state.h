// Module-wide start state shared by the entry points and the codec component.
#pragma once

bool ModuleStarted();
void SetModuleStarted(bool started);
