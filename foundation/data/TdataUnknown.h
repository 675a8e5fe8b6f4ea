// TdataUnknown (being written).
#pragma once
