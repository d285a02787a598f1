#include "Teamchat/TeamClient.h"
