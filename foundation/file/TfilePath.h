// TfilePath: placeholder until the file classes land.
#pragma once
