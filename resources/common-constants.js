// Input length limits of the sign-in, sign-up, join, settings and attendee pages (their inputs' maxlength).
export const EMAIL_MAX_LENGTH = "64";
export const ATTENDEE_NAME_MAX_LENGTH = "64";
export const PASSWORD_MAX_LENGTH = "64";
