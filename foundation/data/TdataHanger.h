// TdataHanger (being written).
#pragma once
