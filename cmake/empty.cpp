// Placeholder translation unit for a library whose code is not written yet.
