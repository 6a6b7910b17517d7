#include "scripted_terminal.h"
