#pragma once
#include "ui/CTableModel.h"
