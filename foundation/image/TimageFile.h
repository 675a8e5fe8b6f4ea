// Placeholder: filled by the work in progress on images.
#pragma once
