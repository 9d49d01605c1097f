#pragma once
#include "mainwindow/CMainWindow.h"
