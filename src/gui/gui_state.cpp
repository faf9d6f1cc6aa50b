/*
 * Holds the one instance of each shared gui object: state, style, event tables.
 */
#include "gui/gui_state.h"

GuiState guiState;
GuiStyle guiStyle;
EventTableRegistry eventTableRegistry;
