// TDarray (being written).
#pragma once
