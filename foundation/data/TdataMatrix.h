// TdataMatrix (being written).
#pragma once
