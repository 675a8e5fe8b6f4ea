// TdataCompound (being written).
#pragma once
