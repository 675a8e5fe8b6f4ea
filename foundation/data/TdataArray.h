// TdataArray (being written).
#pragma once
