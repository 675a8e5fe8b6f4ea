// TappDirectory: placeholder until the application environment lands.
#pragma once
