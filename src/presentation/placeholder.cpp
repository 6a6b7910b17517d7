// Filled by the file digest.
