#pragma once

#include <Scintilla.h>

// Messages of later Scintilla releases that the item carries on this engine.
#ifndef SCI_CHANGESELECTIONMODE
#define SCI_CHANGESELECTIONMODE 2659
#endif
#ifndef SCI_SETMOVEEXTENDSSELECTION
#define SCI_SETMOVEEXTENDSSELECTION 2719
#endif
#ifndef SCI_GETUNDOTENTATIVE
#define SCI_GETUNDOTENTATIVE 2796
#endif
