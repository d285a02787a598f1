// Limits of the pages' inputs.
export const EMAIL_MAX_LENGTH = 64;
export const PASSWORD_MAX_LENGTH = 64;
export const ATTENDEE_NAME_MAX_LENGTH = 64;
