// TargList (being written).
#pragma once
