// TdataSpectrum (being written).
#pragma once
