// The game's entry, linked into the program itself (see application/ApplicationManager.h).
#include "application/ApplicationManager.h"
#include "game/Game.h"

QN_APPLICATION_MAIN(Game)
