// Tname (being written).
#pragma once
